#pragma once

class CCameraDevice;

// The grab thread: reads the camera's bulk data through 16 queued transfers, assembles each
// requested frame, hands it to the processing thread ("IMAGE_READY") and recovers from stalled
// or failed transfers. Started by the capture start with m_running set; ends by itself.
int CameraGrabThreadProc(CCameraDevice* camera);

// Runs instead of the grab thread while a status read is pending: waits for the camera to answer
// again, completes the status read and then carries on as the grab thread; gives up with
// m_commError set when the camera stays silent.
int CameraStatusThreadProc(CCameraDevice* camera);
