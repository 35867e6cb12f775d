/*
 * Compares the ribbon built from the default description with a fixed table of command ids,
 * captions and tool tip resources. The test loads the ribbon once, looks up each table row by its
 * id, and collects the ids on the way. At the end the collected ids are compared with the ribbon's
 * own list, so the check runs in both directions: a row without an element fails at the lookup, an
 * element without a row fails in the list. Changing a text or adding a command in the description
 * therefore means changing the table too.
 */
#include "shell/ribbon/RibbonBar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

// One expected element. The id is the key for the lookup, so a row's place in the table has no
// effect on the result. Elements without a label of their own, such as edits and the slider, have
// an empty caption rather than a null one. The tip is the raw resource: some have blanks around
// the line break and some have none, and these differences are part of what is compared.
struct Shipped {
    int id;
    const char* caption;
    const char* tip; // the tool tip resource: description, line break, title
};

// Every element of the ribbon as the program ships it.
const Shipped kShipped[] = {
    {32825, "Disconnected 000000", " \n Connection State"},
    {32772, "Start Capture  (fps: 0.0)", "Start or Stop the image capture \n Start-Stop Capture"},
    {32824, "Subtract Background",
     "Remove the background noise from your images. You will be prompted to block the laser beam "
     "\n Subtract Background"},
    {32921, "Capture",
     "Remove the background noise from your images. You will be prompted to block the laser beam "
     "\n Subtract Background"},
    {32922, "Load", "Load a saved background noise from your computer  \n Subtract Background"},
    {32923, "Save", "Save a background noise to your computer (*.lmt) \n Subtract Background"},
    {32882, "Toggle", "Toggle ON and OFF the current background \n Toggle"},
    {32925, "Auto", " \n Activated automatic exposure time"},
    {32961, "", " \n Enter desired manual exposure time"},
    {32962, "", " \n Slide to change the manual exposure time between 0.06 ms and 200 ms"},
    {32975, "Lower Limit", " \n Activated Video Trigger"},
    {32974, "", "\n Enter desired sensitivity of the trigger"},
    {32849, "", "Image index \n Image"},
    {32798, "Previous Image", "Show the previous image in the buffer \n Previous"},
    {32800, "Next Image", "Show the next image in the buffer \n Next"},
    {32848, "Clear Buffer", "Empty the image buffer \n Clear Buffer"},
    {32854, "Animate", "Animate the images contained in the buffer \n Animate"},
    {32853, "", "Buffer size (1 to 126 images) \n Size"},
    {32881, "Filters", "Enable/disable image filters\nFilters"},
    {32855, "Smoothing", "Smooth your images with this spatial filter.  \nSmoothing Filter"},
    {32883, "Despeckle", "Reduce laser speckle noise with this spatial filter.\nSpeckle Filter"},
    {32914, "Lumetra-A30/B40-IR",
     "Activate the IR filter for Radivo-A30/B40-IR camera. \n IR Filter"},
    {32856, "Normalize",
     "Normalize your readings from 0 to 100% (display only, saved data will not be normalized "
     "except for XY) \n Normalize"},
    {32857, "Trigger",
     "Activate or deactivate the synchronisation with the camera external trigger\nTrigger"},
    {32822, "Open", "Open previously saved data (in LMT format) \n Open"},
    {32932, "Save Current Image",
     "Save the current image to My Documents\\Norvexa folder \n Save Current Data"},
    {32850, "Save as", "Save the data of the current image in a LMT format \n Save Current Data"},
    {32852, "Save All Images in Buffer",
     "Save the data of all the images contained in the buffer in a LMT format file  \n Save All "
     "Images in Buffer"},
    {32884, "Start Data Acquisition",
     "Start the data logging of all measurements results  \n Start Data Acquisition"},
    {32872, "Print Report", "Crosshairs and measurements informations  \n Print Report"},
    {32930, "Custom", "Crosshairs and measurements informations  \n Print Report"},
    {32928, "Load Settings", "Load settings from a file \n Load Settings"},
    {32927, "Save Settings", "Save settings into a file \n Save Settings"},
    {32929, "Default Settings", "Load default factory settings \n Default Settings"},
    {32977, "Settings", "\nSettings"},
    {32978, "Enable pipeline on startup",
     "Set the pipeline button to be active by default.\nEnable pipeline on startup"},
    {32979, "Automatic camera connection",
     "Automatically establishes a connection with the first detected camera.\nAutomatic connection "
     "for the first camera."},
    {32980, "Minimize window", "Automatically minimizes the window upon startup.\nMinimize window"},
    {32888, "Show/Hide Options", "Show/Hide Software Options \n Show/Hide Options"},
    {32875, "Divergence", "Find the divergence of your beam with a lens \n Divergence"},
    {32887, "Relative Position",
     "Calculate and showing relatives measurements from a specific position (centroid, peak or "
     "user-defined) \n Relative Position"},
    {32892, "Camera Lens Calibration",
     "Calibration procedure for Camera Lens \n Camera Lens Calibration"},
    {32913, "Fixed Crosshair", "Choose a fixed crosshair position and angle \n Fixed Crosshair"},
    {32947, "Pipeline", "Open the Named Pipe Server for LabView or .Net communication \n Pipeline"},
    {32933, "2D High Resolution",
     "Activate the high resolution for displaying the 2 display \n High Resolution 2D"},
    {32934, "Open", "Open Lumetra-Q\u00B2 tools\nM\u00B2"},
    {32959, "Advanced", "Activate M\u00B2 advanced mode \n Advanced"},
    {32949, "", "M2 image index \n M2 Image"},
    {32950, "Previous Image", "Show the previous image in the M\u00B2 buffer \n Previous M\u00B2"},
    {32951, "Next Image", "Show the next image in the M\u00B2 buffer \n Next M\u00B2"},
    {32952, "Clear M\u00B2 Buffer", "Clear M\u00B2 image buffer \n Clear M\u00B2 Buffer"},
    {32954, "", "M2 buffer size \n M2 Size"},
    {32963, "Open M\u00B2 File", "Open M\u00B2 *.m2nvx file \n Open M\u00B2"},
    {32964, "Export M\u00B2 Data Only", "Export M\u00B2 points into a txt file \n Export M\u00B2"},
    {32965, "Save All M\u00B2 Images And Data",
     "Save all M\u00B2 measurement into a *.m2nvx file \n Save M\u00B2"},
    {32966, "Print M\u00B2 Report", "Print M\u00B2 report \n Print M\u00B2 Report"},
    {32860, "Color Legend", "Display the color bar \n Color Legend"},
    {32799, "Help", " \n Help"},
    {32936, "Contact Support",
     "Contact the support team for assistance about behavior and features \n Contact Support"},
    {32973, "Check for updates", "Check if a new version is available\nSoftware Update"},
    {32797, "About", " \n About"},
};

} // namespace

TEST(RibbonTable, EveryCommandHasItsCaptionAndToolTip) {
    // The ribbon is a QWidget, and Qt aborts when a widget is constructed before a QApplication
    // exists.
    RibbonBar ribbon;
    QString error;
    // An assertion, since without a loaded description each lookup below would fail and bury the
    // real reason, which is in the error text.
    ASSERT_TRUE(ribbon.loadDefault(&error)) << error.toStdString();
    std::vector<int> ids;
    for (const auto& e : kShipped) {
        // Adds the id to failure messages; without it a wrong caption could not be told apart
        // among rows sharing a text, such as the two "Previous Image" buttons.
        SCOPED_TRACE(e.id);
        ids.push_back(e.id);
        const RibbonElement* element = ribbon.element(e.id);
        // Ends the test at the first unknown id, because the next lines dereference the pointer.
        ASSERT_NE(element, nullptr);
        // The table's superscript two is two bytes in UTF-8, so the text has to be decoded; read
        // as Latin-1 it would become two characters and differ from the caption.
        EXPECT_EQ(element->caption(), QString::fromUtf8(e.caption));
        // The unsplit resource is compared, blanks included: "\nSettings" and " \n Settings" would
        // count as different.
        EXPECT_EQ(element->toolTipResource(), QString::fromUtf8(e.tip));
    }
    // The table follows the ribbon's layout, not the numbers: 32825 stands before 32772.
    // commandIds() is expected in ascending order, so the collected ids are sorted first.
    std::sort(ids.begin(), ids.end());
    // Comparing whole vectors also catches repetition: an id listed twice in the table stays twice
    // in the vector and makes the lengths differ.
    EXPECT_EQ(ribbon.commandIds(), ids);
}
