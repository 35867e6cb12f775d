/*
 * Exercises the ribbon as a widget: its default content, the commands it sends, the states
 * handlers set, the descriptions it refuses, and its layout at different widths. Elements are
 * reached by command id through the ribbon, and the tests then look at the Qt widget or action
 * behind them to see that both sides agree. User input is simulated on those widgets and read back
 * from the commandTriggered signal. The layout tests share helpers that collect the visible
 * controls and compare their rectangles. They let Qt process events after each resize, because
 * layouts settle only then.
 */
#include "resources/CommandIds.h"
#include "shell/ribbon/RibbonBar.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Kind = RibbonElement::Kind;

// One expected element. For an item in a menu, parent is the id of the split or menu button that
// opens it, for example 32824 for "Load" (32922); it is 0 for elements that sit directly in a
// panel. Edits and sliders have an empty caption.
struct Shipped {
    int id;
    Kind kind;
    const char* caption;
    const char* tip; // the tool tip resource: description, line break, title
    int parent;      // the menu owner, 0 for none
};

// Every element of the ribbon as the program ships it, in its order, with the texts' exact blanks.
const Shipped kShipped[] = {
    {32825, Kind::Button, "Disconnected 000000", " \n Connection State", 0},
    {32772, Kind::Button, "Start Capture  (fps: 0.0)",
     "Start or Stop the image capture \n Start-Stop Capture", 0},
    {32824, Kind::Split, "Subtract Background",
     "Remove the background noise from your images. You will be prompted to block the laser beam "
     "\n Subtract Background",
     0},
    {32921, Kind::Item, "Capture",
     "Remove the background noise from your images. You will be prompted to block the laser beam "
     "\n Subtract Background",
     32824},
    {32922, Kind::Item, "Load",
     "Load a saved background noise from your computer  \n Subtract Background", 32824},
    {32923, Kind::Item, "Save",
     "Save a background noise to your computer (*.lmt) \n Subtract Background", 32824},
    {32882, Kind::Item, "Toggle", "Toggle ON and OFF the current background \n Toggle", 32824},
    {32925, Kind::Check, "Auto", " \n Activated automatic exposure time", 0},
    {32961, Kind::Edit, "", " \n Enter desired manual exposure time", 0},
    {32962, Kind::Slider, "",
     " \n Slide to change the manual exposure time between 0.06 ms and 200 ms", 0},
    {32975, Kind::Check, "Lower Limit", " \n Activated Video Trigger", 0},
    {32974, Kind::Edit, "", "\n Enter desired sensitivity of the trigger", 0},
    {32849, Kind::Edit, "", "Image index \n Image", 0},
    {32798, Kind::Button, "Previous Image", "Show the previous image in the buffer \n Previous", 0},
    {32800, Kind::Button, "Next Image", "Show the next image in the buffer \n Next", 0},
    {32848, Kind::Button, "Clear Buffer", "Empty the image buffer \n Clear Buffer", 0},
    {32854, Kind::Button, "Animate", "Animate the images contained in the buffer \n Animate", 0},
    {32853, Kind::Edit, "", "Buffer size (1 to 126 images) \n Size", 0},
    {32881, Kind::Menu, "Filters", "Enable/disable image filters\nFilters", 0},
    {32855, Kind::Item, "Smoothing",
     "Smooth your images with this spatial filter.  \nSmoothing Filter", 32881},
    {32883, Kind::Item, "Despeckle",
     "Reduce laser speckle noise with this spatial filter.\nSpeckle Filter", 32881},
    {32914, Kind::Item, "Lumetra-A30/B40-IR",
     "Activate the IR filter for Radivo-A30/B40-IR camera. \n IR Filter", 32881},
    {32856, Kind::Button, "Normalize",
     "Normalize your readings from 0 to 100% (display only, saved data will not be normalized "
     "except for XY) \n Normalize",
     0},
    {32857, Kind::Button, "Trigger",
     "Activate or deactivate the synchronisation with the camera external trigger\nTrigger", 0},
    {32822, Kind::Button, "Open", "Open previously saved data (in LMT format) \n Open", 0},
    {32932, Kind::Split, "Save Current Image",
     "Save the current image to My Documents\\Norvexa folder \n Save Current Data", 0},
    {32850, Kind::Item, "Save as",
     "Save the data of the current image in a LMT format \n Save Current Data", 32932},
    {32852, Kind::Button, "Save All Images in Buffer",
     "Save the data of all the images contained in the buffer in a LMT format file  \n Save All "
     "Images in Buffer",
     0},
    {32884, Kind::Button, "Start Data Acquisition",
     "Start the data logging of all measurements results  \n Start Data Acquisition", 0},
    {32872, Kind::Split, "Print Report",
     "Crosshairs and measurements informations  \n Print Report", 0},
    {32930, Kind::Item, "Custom", "Crosshairs and measurements informations  \n Print Report",
     32872},
    {32928, Kind::Button, "Load Settings", "Load settings from a file \n Load Settings", 0},
    {32927, Kind::Button, "Save Settings", "Save settings into a file \n Save Settings", 0},
    {32929, Kind::Button, "Default Settings", "Load default factory settings \n Default Settings",
     0},
    {32977, Kind::Menu, "Settings", "\nSettings", 0},
    {32978, Kind::Item, "Enable pipeline on startup",
     "Set the pipeline button to be active by default.\nEnable pipeline on startup", 32977},
    {32979, Kind::Item, "Automatic camera connection",
     "Automatically establishes a connection with the first detected camera.\nAutomatic connection "
     "for the first camera.",
     32977},
    {32980, Kind::Item, "Minimize window",
     "Automatically minimizes the window upon startup.\nMinimize window", 32977},
    {32888, Kind::Button, "Show/Hide Options", "Show/Hide Software Options \n Show/Hide Options",
     0},
    {32875, Kind::Button, "Divergence",
     "Find the divergence of your beam with a lens \n Divergence", 0},
    {32887, Kind::Button, "Relative Position",
     "Calculate and showing relatives measurements from a specific position (centroid, peak or "
     "user-defined) \n Relative Position",
     0},
    {32892, Kind::Button, "Camera Lens Calibration",
     "Calibration procedure for Camera Lens \n Camera Lens Calibration", 0},
    {32913, Kind::Button, "Fixed Crosshair",
     "Choose a fixed crosshair position and angle \n Fixed Crosshair", 0},
    {32947, Kind::Button, "Pipeline",
     "Open the Named Pipe Server for LabView or .Net communication \n Pipeline", 0},
    {32933, Kind::Button, "2D High Resolution",
     "Activate the high resolution for displaying the 2 display \n High Resolution 2D", 0},
    {32934, Kind::Split, "Open", "Open Lumetra-Q\u00B2 tools\nM\u00B2", 0},
    {32959, Kind::Item, "Advanced", "Activate M\u00B2 advanced mode \n Advanced", 32934},
    {32949, Kind::Edit, "", "M2 image index \n M2 Image", 0},
    {32950, Kind::Button, "Previous Image",
     "Show the previous image in the M\u00B2 buffer \n Previous M\u00B2", 0},
    {32951, Kind::Button, "Next Image", "Show the next image in the M\u00B2 buffer \n Next M\u00B2",
     0},
    {32952, Kind::Button, "Clear M\u00B2 Buffer",
     "Clear M\u00B2 image buffer \n Clear M\u00B2 Buffer", 0},
    {32954, Kind::Edit, "", "M2 buffer size \n M2 Size", 0},
    // The accessory modes: in the M2 panel, not in the ribbon's shipped layout.
    {32895, Kind::Button, "Activate Moving Stage Calibration Mode",
     "Calculate in real time the M2 of your beam \n Activate Moving Stage Calibration Mode", 0},
    {32894, Kind::Button, "Activate Real Time M2 Mode",
     "Calculate in real time the M2 of your beam \n Activate Real Time M2 Mode", 0},
    {32903, Kind::Button, "Activate Calibration At Lens Mode",
     "Calculate in real time the M2 of your beam \n Activate Calibration At Lens Mode", 0},
    {32897, Kind::Button, "Show Saved M2 Data",
     "Show all calculations results \n Show Saved M2 Data", 0},
    {32873, Kind::Button, "Activate M2 Mode",
     "Calculate in real time the M2 of your beam \n Activate M2 Mode", 0},
    {32874, Kind::Button, "Save beam diameter",
     "Save actual beam diameter for M2 Measurement  \n Save beam diameter", 0},
    {32963, Kind::Button, "Open M\u00B2 File", "Open M\u00B2 *.m2nvx file \n Open M\u00B2", 0},
    {32964, Kind::Button, "Export M\u00B2 Data Only",
     "Export M\u00B2 points into a txt file \n Export M\u00B2", 0},
    {32965, Kind::Button, "Save All M\u00B2 Images And Data",
     "Save all M\u00B2 measurement into a *.m2nvx file \n Save M\u00B2", 0},
    {32966, Kind::Button, "Print M\u00B2 Report", "Print M\u00B2 report \n Print M\u00B2 Report",
     0},
    {32860, Kind::Button, "Color Legend", "Display the color bar \n Color Legend", 0},
    {32799, Kind::Menu, "Help", " \n Help", 0},
    {32936, Kind::Item, "Contact Support",
     "Contact the support team for assistance about behavior and features \n Contact Support",
     32799},
    {32973, Kind::Item, "Check for updates", "Check if a new version is available\nSoftware Update",
     32799},
    {32797, Kind::Item, "About", " \n About", 32799},
};

} // namespace

// Categories and panels are compared in order, because other calls address them by position:
// panelLayout(0, 6) means the Configuration panel only as long as this list stays as it is.
TEST(Ribbon, BuiltInRibbonHasBothCategoriesWithTheirPanels) {
    RibbonBar ribbon;
    QString error;
    ASSERT_TRUE(ribbon.loadDefault(&error)) << error.toStdString();
    EXPECT_EQ(ribbon.categories(), QStringList({"PC-Lumetra", "Advanced"}));
    EXPECT_EQ(ribbon.panels(0), QStringList({"Capture", "Exposure time", "Video Trigger", "Buffer",
                                             "Computations", "File", "Configuration"}));
    EXPECT_EQ(ribbon.panels(1),
              QStringList({"Computations", "M\u00B2", "M\u00B2 File", "Information"}));
}

TEST(Ribbon, EveryElementHasItsKindCaptionToolTipAndMenu) {
    RibbonBar ribbon;
    QString error;
    ASSERT_TRUE(ribbon.loadDefault(&error)) << error.toStdString();
    std::vector<int> ids;
    for (const auto& e : kShipped) {
        SCOPED_TRACE(e.id);
        ids.push_back(e.id);
        RibbonElement* element = ribbon.element(e.id);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->kind(), e.kind);
        EXPECT_EQ(element->caption(), QString::fromUtf8(e.caption));
        EXPECT_EQ(element->toolTipResource(), QString::fromUtf8(e.tip));
        // A missing parent is mapped to 0, the table's mark for an element outside a menu, so one
        // comparison covers both a wrong owner and an unexpected one.
        EXPECT_EQ(element->parent() != nullptr ? element->parent()->id() : 0, e.parent);
    }
    std::sort(ids.begin(), ids.end());
    // Both lists must match in length and content. The ids are sorted first because the table
    // follows the layout, while commandIds() is expected in ascending order.
    EXPECT_EQ(ribbon.commandIds(), ids) << "elements that the table does not list, or twice";
    // Starting states that come from the description rather than from a handler. The slider's 0 to
    // 100 are positions, not milliseconds.
    EXPECT_EQ(ribbon.element(32974)->text(), "0.00 %");
    EXPECT_FALSE(ribbon.element(32954)->isEnabled());
    EXPECT_EQ(ribbon.element(32962)->minimum(), 0);
    EXPECT_EQ(ribbon.element(32962)->maximum(), 100);
    // The resource is split at its line break and the blanks around each part are dropped: " \n
    // Connection State" has the title "Connection State", and what stands before the break is the
    // description.
    EXPECT_EQ(ribbon.element(32825)->toolTipTitle(), "Connection State");
    EXPECT_EQ(ribbon.element(32881)->toolTipDescription(), "Enable/disable image filters");
}

TEST(Ribbon, EveryKindOfElementSendsItsCommandId) {
    RibbonBar ribbon;
    ASSERT_TRUE(ribbon.loadDefault());
    ribbon.show();
    // The spy records from here on, so anything sent while loading or showing is not counted. The
    // list at the end then holds just the commands of the steps below, in their order.
    QSignalSpy spy(&ribbon, &RibbonBar::commandTriggered);

    qobject_cast<QToolButton*>(ribbon.element(32772)->widget())->click();
    qobject_cast<QCheckBox*>(ribbon.element(32925)->widget())->click();
    ribbon.element(32921)->action()->trigger();
    // QSlider reports a change only when the new value differs from the present one, so this step
    // relies on a starting position other than 50.
    qobject_cast<QSlider*>(ribbon.element(32962)->widget())->setValue(50);
    auto* edit = qobject_cast<QLineEdit*>(ribbon.element(32961)->widget());
    edit->setFocus();
    // Typing alone must send nothing. The four characters followed by Return have to leave a
    // single 32961 in the list; a command for each key would show up as extra entries.
    QTest::keyClicks(edit, "12.5");
    QTest::keyClick(edit, Qt::Key_Return);
    // A menu-only button opens its menu and sends nothing itself.
    auto* filters = qobject_cast<QToolButton*>(ribbon.element(32881)->widget());
    // Only the mode is read. A click would open the menu, which holds control until someone closes
    // it.
    EXPECT_EQ(filters->popupMode(), QToolButton::InstantPopup);
    // A split button runs its own command from its face.
    auto* split = qobject_cast<QToolButton*>(ribbon.element(32824)->widget());
    EXPECT_EQ(split->popupMode(), QToolButton::MenuButtonPopup);
    split->click();

    std::vector<int> sent;
    for (const auto& args : spy) {
        sent.push_back(args.at(0).toInt());
    }
    // Comparing the whole sequence also proves what was not sent: no 32881 from the menu-only
    // button, and nothing twice.
    EXPECT_EQ(sent, (std::vector<int>{32772, 32925, 32921, 32962, 32961, 32824}));
    EXPECT_EQ(ribbon.element(32961)->text(), "12.5");
    EXPECT_EQ(ribbon.element(32962)->position(), 50);
}

// Sets states on the elements the way a handler does and reads them back from the Qt object behind
// each one, so a setter that only stored its value would fail.
TEST(Ribbon, HandlersChangeStatesThroughTheLookup) {
    RibbonBar ribbon;
    ASSERT_TRUE(ribbon.loadDefault());
    // The element keeps the caption exactly as given, tab included, while the button's face shows
    // the two halves without the blanks around the tab.
    ribbon.element(32772)->setCaption("Stop Capture \t (fps: 12.5)");
    EXPECT_EQ(ribbon.element(32772)->caption(), "Stop Capture \t (fps: 12.5)");
    // A large button shows its caption on two lines.
    EXPECT_EQ(qobject_cast<QToolButton*>(ribbon.element(32772)->widget())->text(),
              "Stop Capture\n(fps: 12.5)");
    ribbon.element(32980)->setChecked(true);
    EXPECT_TRUE(ribbon.element(32980)->action()->isChecked());
    ribbon.element(32850)->setEnabled(false);
    // A disabled command is refused even when it is triggered by id, not just when its control is
    // clicked.
    EXPECT_FALSE(ribbon.trigger(32850));
    ribbon.element(32853)->setText("64");
    EXPECT_EQ(qobject_cast<QLineEdit*>(ribbon.element(32853)->widget())->text(), "64");
    ribbon.element(32962)->setPosition(100);
    EXPECT_EQ(ribbon.element(32962)->position(), 100);

    int visited = 0;
    // The handler gets each element by reference and may change it during the pass. It captures
    // the counter by reference, and the count is read straight after refreshStates(), so the pass
    // has to be complete when that call returns.
    ribbon.setUpdateHandler([&](RibbonElement& e) {
        ++visited;
        if (e.id() == ID_RIBBON_CAPTURE) {
            e.setEnabled(false);
        }
    });
    ribbon.refreshStates();
    // One visit for each row of the table, items inside menus included, since those have rows of
    // their own.
    EXPECT_EQ(visited, static_cast<int>(std::size(kShipped)));
    EXPECT_FALSE(ribbon.element(ID_RIBBON_CAPTURE)->isEnabled());
}

// The cases in turn: a button without an id, an id used twice, an unknown tag, a button outside a
// panel, an item outside a menu, and text that ends too early. Each is well-formed up to its
// fault, so the error must come from the rule the case is about.
TEST(Ribbon, BrokenDescriptionsAreRefused) {
    const char* bad[] = {
        "<ribbon><category name='a'><panel name='p'><button caption='x'/></panel></category>"
        "</ribbon>",
        "<ribbon><category name='a'><panel name='p'><button id='5'/><edit id='5'/></panel>"
        "</category></ribbon>",
        "<ribbon><category name='a'><panel name='p'><knob id='7'/></panel></category></ribbon>",
        "<ribbon><category name='a'><button id='7'/></category></ribbon>",
        "<ribbon><category name='a'><panel name='p'><item id='8'/></panel></category></ribbon>",
        "<ribbon><category name='a'><panel name='p'><button id='9'>",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        RibbonBar ribbon;
        QByteArray bytes(text);
        // QBuffer works on the array it is given instead of copying it, so the bytes have to be
        // declared first and outlive the buffer.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QString error;
        EXPECT_FALSE(ribbon.load(buffer, &error));
        EXPECT_FALSE(error.isEmpty());
        // A refused description must leave nothing behind. In the second case the first element
        // with id 5 is valid and read before the duplicate, yet it may not stay in the ribbon.
        EXPECT_TRUE(ribbon.commandIds().empty());
    }
}

// The tab marks where a caption may be divided. A large button turns it into a line break, a small
// button or a menu item into one blank, and an empty half adds nothing: "\tConnect" is shown as
// "Connect". Without a tab a large button breaks at the blank nearest the middle: "Start Capture
// (fps: 0.0)" has 25 characters and blanks at 5, 13, 14 and 20, so the break falls after
// "Capture".
TEST(Ribbon, ATabInACaptionSplitsItsTwoHalves) {
    RibbonBar ribbon;
    ASSERT_TRUE(ribbon.loadDefault());
    struct Case {
        int id; // 32825, 32772 large; 32884 small; 32921 a menu item
        const char* caption;
        const char* shown;
    } cases[] = {
        {32825, "Streaming  \t 654321", "Streaming\n654321"},
        {32772, "Start Capture \t (fps: 0.0)", "Start Capture\n(fps: 0.0)"},
        {32772, "Stop Capture \t (fps: 123.4)", "Stop Capture\n(fps: 123.4)"},
        {32772, "Start Capture  (fps: 0.0)",
         "Start Capture\n(fps: 0.0)"}, // no tab: near the middle
        {32884, "Start Data \t Acquisition", "Start Data Acquisition"},
        {32884, "Stop Data \t Acquisition", "Stop Data Acquisition"},
        {32884, "Start Data Acquisition", "Start Data Acquisition"},
        {32921, "Capture \t Now", "Capture Now"}, // not a shortcut column
        {32825, "\tConnect", "Connect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        RibbonElement* e = ribbon.element(c.id);
        // Several rows reuse one element, so each caption also has to replace what the previous
        // row left on the button.
        e->setCaption(c.caption);
        EXPECT_EQ(e->caption(), c.caption); // handlers see the label they set
        // A menu item is shown through its QAction and a button through its widget, so the action
        // is tried first and the cast is reached only for buttons.
        const QString shown = e->action() != nullptr
                                  ? e->action()->text()
                                  : qobject_cast<QToolButton*>(e->widget())->text();
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(Ribbon, ButtonsTakeNamedImages) {
    RibbonBar ribbon;
    ASSERT_TRUE(ribbon.loadDefault());
    auto* button = qobject_cast<QToolButton*>(ribbon.element(ID_RIBBON_CAPTURE)->widget());
    // The cache key identifies an icon's content in Qt. Comparing keys shows that the image was
    // replaced without looking at pixels.
    const qint64 start = button->icon().cacheKey();
    EXPECT_TRUE(ribbon.setIcon(ID_RIBBON_CAPTURE, "stop"));
    EXPECT_NE(button->icon().cacheKey(), start);
    EXPECT_FALSE(ribbon.setIcon(ID_RIBBON_CAPTURE, "no such image"));
    EXPECT_FALSE(ribbon.setIcon(32921, "stop")); // a menu item has no image of its own
}

namespace {

// Every control the ribbon shows on its current tab (element widgets and the buttons of
// collapsed panels), with its rectangle in the ribbon's coordinates.
std::vector<std::pair<QString, QRect>> shownControls(const RibbonBar& ribbon) {
    std::vector<std::pair<QString, QRect>> shown;
    // The search is recursive and finds controls at each depth, whichever panel or layout holds
    // them. It also returns the containers, which are sorted out next.
    for (QWidget* w : ribbon.findChildren<QWidget*>()) {
        // Controls are recognised by the "ribbon" prefix of their object name. The containers
        // share it but enclose their controls, so leaving them in would report an overlap for each
        // control. A new kind of container with such a name has to be added here.
        const bool control =
            w->objectName().startsWith("ribbon") && w->objectName() != "ribbonPanel" &&
            w->objectName() != "ribbonCategory" && w->objectName() != "ribbonBar" &&
            w->objectName() != "ribbonTabs" && w->objectName() != "ribbonPanelPopup";
        // isVisibleTo() asks whether the control would be visible if the ribbon were, so controls
        // on the other tab drop out. The window checks drop what sits in a collapsed panel's
        // popup: it is drawn in a window of its own and takes no room in the ribbon.
        if (!control || !w->isVisibleTo(const_cast<RibbonBar*>(&ribbon)) || w->isWindow() ||
            w->window() != ribbon.window()) {
            continue;
        }
        // Positions are relative to each control's own parent. Mapping them to the ribbon makes
        // controls from different panels comparable.
        const QPoint at = w->mapTo(const_cast<RibbonBar*>(&ribbon), QPoint(0, 0));
        // The name and text only serve failure messages. A widget without a text property, such as
        // a slider, adds an empty string.
        shown.emplace_back(w->objectName() + " " + w->property("text").toString(),
                           QRect(at, w->size()));
    }
    return shown;
}

// Reads the description from the Qt resources as raw bytes so that a test can change it before
// loading. If the resource cannot be opened, the result is empty and the caller's search for its
// anchor fails.
QByteArray shippedDescription() {
    QFile file(QStringLiteral(":/lumetra/ribbon.xml"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Lays the ribbon out at `width` and checks every tab: no two controls overlap, none is cut by
// the ribbon's right edge, and each caption fits its button.
void expectNoOverlap(RibbonBar& ribbon, int width) {
    ribbon.resize(width, ribbon.sizeHint().height());
    // A resize only requests a new layout, which Qt carries out when events are processed.
    // Measuring without this call could see the positions of the previous width.
    QApplication::processEvents();
    for (int c = 0; c < ribbon.categories().size(); ++c) {
        ribbon.setCurrentCategory(c);
        QApplication::processEvents();
        ribbon.grab(); // activates every layout as a paint would
        const auto shown = shownControls(ribbon);
        // Guards against a hollow success: with an empty list none of the comparisons below would
        // run.
        EXPECT_GT(shown.size(), 3u);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const auto& [name, rect] = shown[i];
            EXPECT_LE(rect.right(), ribbon.width()) << width << ": " << name.toStdString();
            // Starting at i + 1 compares each pair once and no control with itself. Neighbours
            // that merely touch do not intersect: one covering the pixels 0 to 49 and one starting
            // at 50 pass.
            for (std::size_t j = i + 1; j < shown.size(); ++j) {
                EXPECT_FALSE(rect.intersects(shown[j].second))
                    << width << " px, tab " << c << ": " << name.toStdString() << " and "
                    << shown[j].first.toStdString();
            }
        }
        // A button narrower than its size hint cuts its caption. The buttons of collapsed panels
        // are covered too; the application button and those inside popups are left out.
        for (QToolButton* b : ribbon.findChildren<QToolButton*>()) {
            if (b->isVisibleTo(&ribbon) && b->window() == ribbon.window() &&
                b->objectName().startsWith("ribbon") && b->objectName() != "ribbonAppButton") {
                EXPECT_GE(b->width(), b->sizeHint().width())
                    << width << ": caption cut: " << b->text().toStdString();
            }
        }
    }
}

} // namespace

// From 1280 px wide (a laptop's 1366 with the window's frame and a small margin) the ribbon makes
// room by smaller buttons and then collapsed panels, never by laying controls over each other.
TEST(Ribbon, PanelsNeverOverlapFrom1280PixelsWide) {
    QWidget window;
    // The window owns the ribbon and deletes it. There is no layout between them, so the ribbon
    // takes exactly the width it is given, even beyond the window or the screen.
    auto* ribbon = new RibbonBar(&window);
    ASSERT_TRUE(ribbon->loadDefault());
    window.show();
    for (int width : {1280, 1366, 1600, 1920}) {
        SCOPED_TRACE(width);
        expectNoOverlap(*ribbon, width);
    }
    // Wide enough, every panel is laid out as described (at 1920 px the Advanced category's M2
    // panel, with the accessory modes, already takes small buttons).
    ribbon->resize(2560, ribbon->height());
    QApplication::processEvents();
    for (int c = 0; c < ribbon->categories().size(); ++c) {
        for (int p = 0; p < ribbon->panels(c).size(); ++p) {
            // The starting point for the rest of the test: only when each panel is Full with room
            // to spare does a Compact or Collapsed one later on come from the narrower width.
            EXPECT_EQ(ribbon->panelLayout(c, p), RibbonBar::PanelLayout::Full) << c << " " << p;
        }
    }
    // At a laptop's width smaller buttons are enough; narrower, the right-most panels give way
    // first.
    ribbon->resize(1366, ribbon->height());
    QApplication::processEvents();
    for (int p = 0; p < ribbon->panels(0).size(); ++p) {
        // Not Collapsed still allows Full and Compact side by side, since the test does not fix
        // which panels shrink at this width. Only the first one is pinned down below.
        EXPECT_NE(ribbon->panelLayout(0, p), RibbonBar::PanelLayout::Collapsed) << p;
    }
    EXPECT_EQ(ribbon->panelLayout(0, 0), RibbonBar::PanelLayout::Compact) << "the Capture panel";
    ribbon->resize(1280, ribbon->height());
    QApplication::processEvents();
    // At 1280 px the first panel stays Compact while the last one, index 6 of seven, collapses.
    // This fixes the order in which room is made.
    EXPECT_EQ(ribbon->panelLayout(0, 0), RibbonBar::PanelLayout::Compact);
    EXPECT_EQ(ribbon->panelLayout(0, 6), RibbonBar::PanelLayout::Collapsed) << "Configuration";
}

// More elements in a panel (here six more buttons and an edit in the M2 panel) still fit.
TEST(Ribbon, AFullerDescriptionStillFits) {
    QByteArray description = shippedDescription();
    QByteArray more;
    // Builds ids 33100 to 33105, the first two as large buttons. The ids must be new to the
    // description, because a repeated one is refused when loading. The "&#10;" becomes the line
    // break between description and title once the XML is parsed.
    for (int i = 0; i < 6; ++i) {
        more += QByteArray("<button id=\"") + QByteArray::number(33100 + i) +
                "\" caption=\"More M2 Command " + QByteArray::number(i) +
                "\" tip=\"x &#10; y\" icon=\"export\"" + (i < 2 ? " size=\"large\"" : "") + "/>";
    }
    more += "<edit id=\"33110\" tip=\"x &#10; y\" width=\"60\"/>";
    const QByteArray anchor = "<label caption=\"M² Buffer Size\"/>";
    // replace() does nothing when the anchor is absent, and the test would then pass on the
    // unchanged ribbon. The anchor contains a superscript two, so this source and the description
    // have to use the same encoding.
    ASSERT_GE(description.indexOf(anchor), 0);
    // Puts the new elements in front of the label and keeps the label itself. The anchor may occur
    // only once, as a second match would insert the same ids again.
    description.replace(anchor, more + anchor);
    QWidget window;
    auto* ribbon = new RibbonBar(&window);
    QBuffer buffer(&description);
    buffer.open(QIODevice::ReadOnly);
    QString error;
    ASSERT_TRUE(ribbon->load(buffer, &error)) << error.toStdString();
    window.show();
    for (int width : {1280, 1366}) {
        SCOPED_TRACE(width);
        expectNoOverlap(*ribbon, width);
    }
}

// A collapsed panel opens below its button; a command chosen there runs and closes it, and the
// elements keep their states throughout.
TEST(Ribbon, ACollapsedPanelOpensAndRunsItsCommands) {
    QWidget window;
    auto* ribbon = new RibbonBar(&window);
    ASSERT_TRUE(ribbon->loadDefault());
    // The checks below use isVisible(), which is true only when the window itself is shown as
    // well.
    window.show();
    // So narrow that panels collapse (below the widths the program supports, to be sure).
    ribbon->resize(700, ribbon->height());
    QApplication::processEvents();
    const int file = 5;
    // Ties the index to the panel's name, so a changed panel order stops the test here instead of
    // testing another panel. value() returns an empty string for an index out of range.
    ASSERT_EQ(ribbon->panels(0).value(file), "File");
    ASSERT_EQ(ribbon->panelLayout(0, file), RibbonBar::PanelLayout::Collapsed);
    QToolButton* button = ribbon->panelButton(0, file);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), "File");
    // The pointer is fetched once and used while the panel is collapsed, open in its popup and
    // back in the row. The ribbon therefore has to move this widget around; building a new one for
    // the popup would leave the checks on the old one.
    auto* save = qobject_cast<QToolButton*>(ribbon->element(32852)->widget());
    // Disabled while out of sight, to show after opening that the state was kept and not reset by
    // the move into the popup.
    ribbon->element(32852)->setEnabled(false);
    EXPECT_FALSE(save->isVisible());

    QSignalSpy spy(ribbon, &RibbonBar::commandTriggered);
    // Opening may not wait for the popup to close, as the following lines run while it is open.
    button->click();
    QWidget* popup = ribbon->panelPopup(0, file);
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(save->isVisible());
    EXPECT_FALSE(save->isEnabled());
    ribbon->element(32852)->setEnabled(true);
    save->click();
    // The spy was attached before the panel was opened, so a single entry also shows that opening
    // a panel sends no command.
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0].at(0).toInt(), 32852);
    // Gives the event loop time to close the popup, which need not have happened by the time
    // click() returns.
    QTest::qWait(50);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_FALSE(save->isVisible());
    EXPECT_TRUE(ribbon->element(32852)->isEnabled());

    // Wide again: the panel is back in its row, laid out as described.
    ribbon->resize(1920, ribbon->height());
    // The panel returns to its row only when the resize has been processed. From then on the save
    // button is visible in the ribbon itself, and the button that stood in for the panel is
    // hidden.
    QApplication::processEvents();
    EXPECT_EQ(ribbon->panelLayout(0, file), RibbonBar::PanelLayout::Full);
    EXPECT_TRUE(save->isVisible());
    EXPECT_FALSE(button->isVisible());
}
