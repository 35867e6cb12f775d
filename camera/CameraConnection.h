#pragma once

struct CCameraList;
class CCameraDevice;

namespace lumetra::camera {

// The camera list's side of a connection: every camera but the one at `index` is stopped and
// destroyed, the chosen one stays alone at position 0 and becomes current, the stand-by camera
// goes, the sensor geometry follows the camera and its identity is copied into its control block.
// Returns the connected camera, or null (and changes nothing) when `index` names no camera.
// Run while no capture runs.
CCameraDevice* KeepOnlyCamera(CCameraList& list, int index);

// Back to the stand-by camera: the list is emptied, and each removed camera is released only once
// its grab or status thread has ended, so nothing still running uses a freed camera. The sensor
// geometry returns to 2048 x 2048 with a stand-by camera that claims none.
void ReleaseCameras(CCameraList& list);

} // namespace lumetra::camera
