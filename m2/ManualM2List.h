#pragma once

#include "m2/CBeamImageList.h"
#include "m2/CM2ManualDiameters.h"
#include "m2/M2ResultRecord.h"

#include <array>
#include <string>
#include <vector>

// The manual M2 list without its page: the beams in order of entry, the sorted list the page,
// curve, fit and export use, the list control's lines, and the row numbers. The M2 image list is
// the frame's; the model keeps it in step with the rows.
class ManualM2List {
public:
    explicit ManualM2List(CBeamImageList& images) : m_images(images) {}

    // One line of the list control: the row number and the seven column texts.
    struct Line {
        int number = 0;
        std::array<std::string, 7> columns;
    };

    std::vector<CM2ManualDiameters> m_beams;  // in order of entry
    std::vector<CM2ManualDiameters> m_sorted; // in the image list's order
    std::vector<Line> m_lines;
    int m_nextRow = 1;

    CBeamImageList& images() { return m_images; }

    // A new beam: appended to the beams and (unless it came from a file) entered in the image
    // list under the next row number; its list line written in the Add form.
    void AppendBeam(const CM2ManualDiameters& row, bool fromFile, bool sortedInsert);

    // The sorted list from the image list's order (its entries sorted first when they are not);
    // with `swapAxes` (outside the advanced mode) X and Y exchanged after every orientation jump
    // above 45 degrees, for rows elongated enough.
    void BuildSortedList(bool swapAxes, bool advancedMode);
    // The lines and the image list rebuilt from the sorted list; ids become 1..N.
    void RefreshList();
    // Deletes the lines with these row numbers (all read before any goes): each line, its image
    // list entry and the first beam with its image path (letter case ignored). A number the
    // image list does not know deletes the line only.
    void DeleteNumbers(const std::vector<int>& numbers);
    // Everything emptied; the next row number 1.
    void Clear();

    // The image list's entries in ascending key, marked sorted (unchanged when they are).
    static void SortImages(CBeamImageList& images);

    static Line AddedLine(int number, const CM2ManualDiameters& row);
    static Line RefreshedLine(int number, const CM2ManualDiameters& row);

private:
    CBeamImageList& m_images;
};

// The text export of the manual list (lines end in CR LF).
struct ManualM2ExportInput {
    std::string serial;
    float wavelengthNm = 0;
    int focalChoice = 2; // 0..4 predefined, 5 Custom, anything else "no choice"
    float focalMm = 0;
    std::string definition;
    std::string orientation;
    M2ResultRecord results;
};
std::string ManualM2ExportText(const ManualM2ExportInput& input,
                               const std::vector<CM2ManualDiameters>& sorted);

// The texts of the measure page's diameter definition and crosshair orientation choices.
std::string GetDiameterDefinitionText(int itemData);
std::string GetDiameterOrientationText(int itemData);

// The button rules the page runs after every command and on its timer.
struct ManualM2ButtonInput {
    bool backgroundOn = false;
    bool setupRunning = false;
    bool scanRunning = false;
    bool isoScanReady = false;
    int setupState = 5;
    bool runSetupVisible = true;
};
struct ManualM2ButtonOutput {
    bool clearIsoScanReady = false;
    int setupState = 5;
    bool endSetup = false; // setup-running cleared
    bool runSetupVisible = true;
    bool cancelBackgroundVisible = false;
    // Forced states; empty keeps the control as it is.
    std::vector<std::pair<int, bool>> enable;
};
ManualM2ButtonOutput ManualM2ButtonRules(const ManualM2ButtonInput& in);
