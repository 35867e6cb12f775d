#include "resources/CommandIds.h"
#include "shell/ribbon/RibbonBar.h"

#include <QBuffer>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

struct Expected {
    int id;
    RibbonElement::Kind kind;
    const char* caption;
    const char* tip;
    int parent; // the menu owner, 0 for none
};

// A sample of the ribbon as the program ships it: every kind, both categories, menus of both
// kinds, the texts with their exact blanks.
const Expected kSample[] = {
    {32825, RibbonElement::Kind::Button, "Disconnected 000000", " \n Connection State", 0},
    {32772, RibbonElement::Kind::Button, "Start Capture  (fps: 0.0)",
     "Start or Stop the image capture \n Start-Stop Capture", 0},
    {32824, RibbonElement::Kind::Split, "Subtract Background",
     "Remove the background noise from your images. You will be prompted to block the laser "
     "beam \n Subtract Background",
     0},
    {32921, RibbonElement::Kind::Item, "Capture",
     "Remove the background noise from your images. You will be prompted to block the laser "
     "beam \n Subtract Background",
     32824},
    {32922, RibbonElement::Kind::Item, "Load",
     "Load a saved background noise from your computer  \n Subtract Background", 32824},
    {32925, RibbonElement::Kind::Check, "Auto", " \n Activated automatic exposure time", 0},
    {32961, RibbonElement::Kind::Edit, "", " \n Enter desired manual exposure time", 0},
    {32962, RibbonElement::Kind::Slider, "",
     " \n Slide to change the manual exposure time between 0.06 ms and 200 ms", 0},
    {32974, RibbonElement::Kind::Edit, "", "\n Enter desired sensitivity of the trigger", 0},
    {32853, RibbonElement::Kind::Edit, "", "Buffer size (1 to 126 images) \n Size", 0},
    {32881, RibbonElement::Kind::Menu, "Filters", "Enable/disable image filters\nFilters", 0},
    {32914, RibbonElement::Kind::Item, "Lumetra-A30/B40-IR",
     "Activate the IR filter for Radivo-A30/B40-IR camera. \n IR Filter", 32881},
    {32932, RibbonElement::Kind::Split, "Save Current Image",
     "Save the current image to My Documents\\Norvexa folder \n Save Current Data", 0},
    {32930, RibbonElement::Kind::Item, "Custom",
     "Crosshairs and measurements informations  \n Print Report", 32872},
    {32980, RibbonElement::Kind::Item, "Minimize window",
     "Automatically minimizes the window upon startup.\nMinimize window", 32977},
    {32934, RibbonElement::Kind::Split, "Open", "Open Lumetra-Q\u00B2 tools\nM\u00B2", 0},
    {32954, RibbonElement::Kind::Edit, "", "M2 buffer size \n M2 Size", 0},
    {32952, RibbonElement::Kind::Button, "Clear M\u00B2 Buffer",
     "Clear M\u00B2 image buffer \n Clear M\u00B2 Buffer", 0},
    {32797, RibbonElement::Kind::Item, "About", " \n About", 32799},
};

// Every command id of both categories.
const int kAllIds[] = {32825, 32772, 32824, 32921, 32922, 32923, 32882, 32925, 32961, 32962, 32975,
                       32974, 32849, 32798, 32800, 32848, 32854, 32853, 32881, 32855, 32883, 32914,
                       32856, 32857, 32822, 32932, 32850, 32852, 32884, 32872, 32930, 32928, 32927,
                       32929, 32977, 32978, 32979, 32980, 32888, 32875, 32887, 32892, 32913, 32947,
                       32933, 32934, 32959, 32949, 32950, 32951, 32952, 32954, 32963, 32964, 32965,
                       32966, 32860, 32799, 32936, 32973, 32797};

} // namespace

TEST(Ribbon, BuiltInRibbonHasBothCategoriesWithTheirPanels) {
    RibbonBar ribbon;
    QString error;
    ASSERT_TRUE(ribbon.loadDefault(&error)) << error.toStdString();
    EXPECT_EQ(ribbon.categories(), QStringList({"PC-Lumetra", "Advanced"}));
    EXPECT_EQ(ribbon.panels(0), QStringList({"Capture", "Exposure time", "Video Trigger", "Buffer",
                                             "Computations", "File", "Configuration"}));
    EXPECT_EQ(ribbon.panels(1),
              QStringList({"Computations", "M\u00B2", "M\u00B2 File", "Information"}));
    std::vector<int> ids(std::begin(kAllIds), std::end(kAllIds));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ribbon.commandIds(), ids);
}

TEST(Ribbon, ElementsKeepTheirKindCaptionAndToolTip) {
    RibbonBar ribbon;
    ASSERT_TRUE(ribbon.loadDefault());
    for (const auto& e : kSample) {
        SCOPED_TRACE(e.id);
        RibbonElement* element = ribbon.element(e.id);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->kind(), e.kind);
        EXPECT_EQ(element->caption(), QString::fromUtf8(e.caption));
        EXPECT_EQ(element->toolTipResource(), QString::fromUtf8(e.tip));
        EXPECT_EQ(element->parent() != nullptr ? element->parent()->id() : 0, e.parent);
    }
    EXPECT_EQ(ribbon.element(32974)->text(), "0.00 %");
    EXPECT_FALSE(ribbon.element(32954)->isEnabled());
    EXPECT_EQ(ribbon.element(32962)->minimum(), 0);
    EXPECT_EQ(ribbon.element(32962)->maximum(), 100);
    EXPECT_EQ(ribbon.element(32825)->toolTipTitle(), "Connection State");
    EXPECT_EQ(ribbon.element(32881)->toolTipDescription(), "Enable/disable image filters");
}

TEST(Ribbon, EveryKindOfElementSendsItsCommandId) {
    RibbonBar ribbon;
    ASSERT_TRUE(ribbon.loadDefault());
    ribbon.show();
    QSignalSpy spy(&ribbon, &RibbonBar::commandTriggered);

    qobject_cast<QToolButton*>(ribbon.element(32772)->widget())->click();
    qobject_cast<QCheckBox*>(ribbon.element(32925)->widget())->click();
    ribbon.element(32921)->action()->trigger();
    qobject_cast<QSlider*>(ribbon.element(32962)->widget())->setValue(50);
    auto* edit = qobject_cast<QLineEdit*>(ribbon.element(32961)->widget());
    edit->setFocus();
    QTest::keyClicks(edit, "12.5");
    QTest::keyClick(edit, Qt::Key_Return);
    // A menu-only button opens its menu and sends nothing itself.
    auto* filters = qobject_cast<QToolButton*>(ribbon.element(32881)->widget());
    EXPECT_EQ(filters->popupMode(), QToolButton::InstantPopup);
    // A split button runs its own command from its face.
    auto* split = qobject_cast<QToolButton*>(ribbon.element(32824)->widget());
    EXPECT_EQ(split->popupMode(), QToolButton::MenuButtonPopup);
    split->click();

    std::vector<int> sent;
    for (const auto& args : spy) {
        sent.push_back(args.at(0).toInt());
    }
    EXPECT_EQ(sent, (std::vector<int>{32772, 32925, 32921, 32962, 32961, 32824}));
    EXPECT_EQ(ribbon.element(32961)->text(), "12.5");
    EXPECT_EQ(ribbon.element(32962)->position(), 50);
}

TEST(Ribbon, HandlersChangeStatesThroughTheLookup) {
    RibbonBar ribbon;
    ASSERT_TRUE(ribbon.loadDefault());
    ribbon.element(32772)->setCaption("Stop Capture \t (fps: 12.5)");
    EXPECT_EQ(ribbon.element(32772)->caption(), "Stop Capture \t (fps: 12.5)");
    // A large button shows its caption on two lines.
    EXPECT_EQ(qobject_cast<QToolButton*>(ribbon.element(32772)->widget())->text(),
              "Stop Capture\n(fps: 12.5)");
    ribbon.element(32980)->setChecked(true);
    EXPECT_TRUE(ribbon.element(32980)->action()->isChecked());
    ribbon.element(32850)->setEnabled(false);
    EXPECT_FALSE(ribbon.trigger(32850));
    ribbon.element(32853)->setText("64");
    EXPECT_EQ(qobject_cast<QLineEdit*>(ribbon.element(32853)->widget())->text(), "64");
    ribbon.element(32962)->setPosition(100);
    EXPECT_EQ(ribbon.element(32962)->position(), 100);

    int visited = 0;
    ribbon.setUpdateHandler([&](RibbonElement& e) {
        ++visited;
        if (e.id() == ID_RIBBON_CAPTURE) {
            e.setEnabled(false);
        }
    });
    ribbon.refreshStates();
    EXPECT_EQ(visited, static_cast<int>(std::size(kAllIds)));
    EXPECT_FALSE(ribbon.element(ID_RIBBON_CAPTURE)->isEnabled());
}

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
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QString error;
        EXPECT_FALSE(ribbon.load(buffer, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(ribbon.commandIds().empty());
    }
}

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
        e->setCaption(c.caption);
        EXPECT_EQ(e->caption(), c.caption); // handlers see the label they set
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
    const qint64 start = button->icon().cacheKey();
    EXPECT_TRUE(ribbon.setIcon(ID_RIBBON_CAPTURE, "stop"));
    EXPECT_NE(button->icon().cacheKey(), start);
    EXPECT_FALSE(ribbon.setIcon(ID_RIBBON_CAPTURE, "no such image"));
    EXPECT_FALSE(ribbon.setIcon(32921, "stop")); // a menu item has no image of its own
}
