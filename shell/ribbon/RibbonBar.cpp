/*
 * Builds a tabbed ribbon from an XML description and fits its panels to the width at hand. Loading
 * creates one page per category, a framed grid per panel and a widget or menu action per element;
 * user input on any of them ends in the one signal commandTriggered with the element's id. Once
 * the ribbon is visible, fitPanels measures each panel in three layouts and picks the widest set
 * that its greedy pass from the right accepts. Resizes, style changes and changed size hints lead
 * back to it. A collapsed panel lends its content widget to a popup and takes it back on closing.
 */
#include "shell/ribbon/RibbonBar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QResizeEvent>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <functional>

namespace {

constexpr int kLargeIcon = 32;
constexpr int kSmallIcon = 16;
// Small elements stack three to a grid column; a large one spans all three rows.
constexpr int kRowsPerColumn = 3;

// Gives a null icon for a name that is not in the table. The callers rely on that: load leaves
// such a button without an icon, and setIcon refuses the name and keeps the old picture.
QIcon iconFor(const QString& name) {
    static const std::map<QString, QStyle::StandardPixmap> icons = {
        {"connect", QStyle::SP_DriveNetIcon},
        {"capture", QStyle::SP_MediaPlay},
        {"stop", QStyle::SP_MediaStop},
        {"background", QStyle::SP_DialogResetButton},
        {"previous", QStyle::SP_ArrowLeft},
        {"next", QStyle::SP_ArrowRight},
        {"clear", QStyle::SP_TrashIcon},
        {"animate", QStyle::SP_MediaSeekForward},
        {"filters", QStyle::SP_FileDialogDetailedView},
        {"normalize", QStyle::SP_TitleBarMaxButton},
        {"exttrigger", QStyle::SP_MediaSkipForward},
        {"open", QStyle::SP_DialogOpenButton},
        {"save", QStyle::SP_DialogSaveButton},
        {"saveall", QStyle::SP_DriveHDIcon},
        {"logging", QStyle::SP_FileDialogContentsView},
        {"print", QStyle::SP_FileIcon},
        {"load", QStyle::SP_DirOpenIcon},
        {"savesettings", QStyle::SP_DialogApplyButton},
        {"defaults", QStyle::SP_BrowserReload},
        {"settings", QStyle::SP_FileDialogListView},
        {"options", QStyle::SP_FileDialogInfoView},
        {"divergence", QStyle::SP_ArrowUp},
        {"relative", QStyle::SP_ToolBarHorizontalExtensionButton},
        {"lens", QStyle::SP_ComputerIcon},
        {"crosshair", QStyle::SP_DialogYesButton},
        {"pipeline", QStyle::SP_DriveNetIcon},
        {"hd", QStyle::SP_DesktopIcon},
        {"m2", QStyle::SP_FileDialogNewFolder},
        {"export", QStyle::SP_FileLinkIcon},
        {"legend", QStyle::SP_MessageBoxInformation},
        {"help", QStyle::SP_DialogHelpButton},
    };
    const auto it = icons.find(name);
    if (it == icons.end()) {
        return {};
    }
    return QApplication::style()->standardIcon(it->second);
}

QString richToolTip(const RibbonElement& e) {
    const QString title = e.toolTipTitle();
    const QString description = e.toolTipDescription();
    if (title.isEmpty()) {
        return description.toHtmlEscaped();
    }
    if (description.isEmpty()) {
        return QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped());
    }
    // Both texts are escaped before they go between the tags, so a "<" or "&" in the description
    // is shown as written and not read as markup.
    return QStringLiteral("<b>%1</b><br/>%2")
        .arg(title.toHtmlEscaped(), description.toHtmlEscaped());
}

// The Button returned for an unknown tag is a mere filler; the caller has to look at *ok before it
// uses the kind.
RibbonElement::Kind kindOf(QStringView tag, bool* ok) {
    *ok = true;
    if (tag == u"button") {
        return RibbonElement::Kind::Button;
    }
    if (tag == u"split") {
        return RibbonElement::Kind::Split;
    }
    if (tag == u"menu") {
        return RibbonElement::Kind::Menu;
    }
    if (tag == u"item") {
        return RibbonElement::Kind::Item;
    }
    if (tag == u"check") {
        return RibbonElement::Kind::Check;
    }
    if (tag == u"edit") {
        return RibbonElement::Kind::Edit;
    }
    if (tag == u"slider") {
        return RibbonElement::Kind::Slider;
    }
    if (tag == u"label") {
        return RibbonElement::Kind::Label;
    }
    *ok = false;
    return RibbonElement::Kind::Button;
}

// The # selectors match the object names given in this file, so the two must change together.
// popupMode "1" is QToolButton::MenuButtonPopup, the mode of split buttons, which need room at the
// right for their arrow.
const char* kRibbonStyle = R"(
* { font-size: 8pt; }
RibbonBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f7f9fc, stop:1 #dfe6ee); }
QTabBar#ribbonTabs::tab { padding: 4px 18px; margin-right: 2px; border: 1px solid transparent;
    color: #1f3b5a; background: transparent; }
QTabBar#ribbonTabs::tab:selected { background: #f7f9fc; border: 1px solid #a9b8c9;
    border-bottom-color: #f7f9fc; border-top-left-radius: 3px; border-top-right-radius: 3px; }
QTabBar#ribbonTabs::tab:hover:!selected { background: #e9eff6; }
QWidget#ribbonCategory { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fbfcfe,
    stop:0.8 #e6ecf3, stop:1 #d8e0ea); border: 1px solid #a9b8c9; }
QFrame#ribbonPanel { border: 1px solid #c5d1de; border-radius: 3px; background: transparent; }
QLabel#ribbonPanelCaption { color: #3e5674; background: #d3dde8; border-top: 1px solid #c5d1de;
    padding: 1px 6px; }
QToolButton { border: 1px solid transparent; border-radius: 2px; padding: 1px 3px;
    color: #15283c; background: transparent; }
QToolButton:hover { border-color: #e3c14f; background: #fff1be; }
QToolButton:pressed, QToolButton:checked { border-color: #c2913c; background: #ffd88a; }
QToolButton:disabled { color: #8d99a6; }
QToolButton[popupMode="1"] { padding-right: 14px; }
QToolButton::menu-button { border: none; width: 13px; background: transparent; }
QToolButton::menu-button:hover { border-left: 1px solid #e3c14f; background: #ffe9a6; }
QToolButton#ribbonAppButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2c7fb8,
    stop:1 #004f79); color: white; font-weight: bold; padding: 3px 12px; border-radius: 3px; }
QLineEdit { background: white; border: 1px solid #a9b8c9; padding: 1px 2px; }
QLineEdit:disabled { background: #eef1f5; color: #8d99a6; }
QCheckBox, QLabel { color: #15283c; background: transparent; }
)";

} // namespace

// One panel of a category: its frame in the category's row, the elements' grid on a content
// widget of its own (in the frame, or in the popup while the panel is collapsed), the caption
// below, and the button that stands for the whole panel when it is collapsed.
struct RibbonBar::Panel {
    // One laid-out element in the order of the description, which arrange follows when it fills
    // the grid. `large` is the described size and stays as it is while the button is shown small
    // in a compact panel. Both pointers are borrowed: the widget belongs to the panel's content,
    // the element to the ribbon's containers.
    struct Entry {
        QWidget* widget;
        RibbonElement* element;
        bool large;
    };
    QFrame* frame = nullptr;
    QVBoxLayout* frameLayout = nullptr;
    // Its parent changes between frame and popup, and that parent is how openPopup and closePopup
    // tell where the panel is shown.
    QWidget* content = nullptr;
    QGridLayout* grid = nullptr;
    QLabel* caption = nullptr;
    QToolButton* button = nullptr;
    // Created when the panel is first opened and null until then. It is a child of the ribbon and
    // not of the category page, so clear has to delete it by itself.
    QFrame* popup = nullptr;
    std::vector<Entry> entries;
    PanelLayout layout = PanelLayout::Full;
    // False until the first arrange, so that the initial value Full of `layout` is not mistaken
    // for a grid that has already been filled.
    bool arranged = false;
};

namespace {

// A popup that tells its owner when it closes, however it was closed.
class PanelPopup : public QFrame {
public:
    explicit PanelPopup(QWidget* owner) : QFrame(owner, Qt::Popup) {
        setObjectName(QStringLiteral("ribbonPanelPopup"));
        setFrameShape(QFrame::Box);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(3, 3, 3, 3);
    }
    void setClosed(std::function<void()> closed) { m_closed = std::move(closed); }

protected:
    // A popup window can be dismissed by a click elsewhere or by Escape as well as by closePopup;
    // each of these hides it, which makes this the one place that catches them all.
    void hideEvent(QHideEvent* event) override {
        QFrame::hideEvent(event);
        if (m_closed) {
            m_closed();
        }
    }

private:
    std::function<void()> m_closed;
};

// A ribbon button at its large or small look; its caption follows (two lines or one).
void styleButton(QToolButton* button, const RibbonElement& element, bool large) {
    button->setMinimumWidth(0);
    if (large) {
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(kLargeIcon, kLargeIcon));
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    } else {
        // A button without a picture shows text alone, so no space is kept for an icon in the
        // column.
        button->setToolButtonStyle(button->icon().isNull() ? Qt::ToolButtonTextOnly
                                                           : Qt::ToolButtonTextBesideIcon);
        button->setIconSize(QSize(kSmallIcon, kSmallIcon));
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // Style, icon size and text come before the size hint is read, because the hint depends on
    // them. A large button with a hint of 40 gets a minimum width of 58, one with a hint of 71
    // gets 71.
    button->setText(RibbonElement::shownCaption(element.caption(), large));
    // Captions are never cut: the panels make room for them.
    button->setMinimumWidth(std::max(large ? 58 : 0, button->sizeHint().width()));
}

} // namespace

RibbonBar::RibbonBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ribbonBar"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QString::fromUtf8(kRibbonStyle));

    m_appButton = new QToolButton(this);
    m_appButton->setObjectName(QStringLiteral("ribbonAppButton"));
    m_appButton->setText(QStringLiteral("File"));
    m_appButton->setPopupMode(QToolButton::InstantPopup);
    auto* appMenu = new QMenu(m_appButton);
    appMenu->addAction(QStringLiteral("Recent Documents"))->setEnabled(false);
    m_appButton->setMenu(appMenu);

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("ribbonTabs"));
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    // Tab names are neither shortened nor scrolled out of view.
    m_tabs->setElideMode(Qt::ElideNone);
    m_tabs->setUsesScrollButtons(false);
    m_pages = new QStackedWidget(this);
    // Tabs and pages are matched by index alone, so load adds one of each per category and clear
    // removes them all.
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);
    // A command chosen in a collapsed panel's popup closes the popup, as a menu closes.
    connect(this, &RibbonBar::commandTriggered, this, [this] {
        // The signal may come from a widget inside the popup. Closing waits for the event loop, so
        // the content is not moved to another parent while that widget is still handling its
        // click.
        QTimer::singleShot(0, this, [this] {
            for (auto& category : m_panels) {
                for (auto& p : category) {
                    if (p->popup != nullptr && p->popup->isVisible()) {
                        closePopup(*p);
                    }
                }
            }
        });
    });

    auto* top = new QHBoxLayout;
    top->setContentsMargins(4, 2, 4, 0);
    top->setSpacing(6);
    top->addWidget(m_appButton);
    top->addWidget(m_tabs);
    top->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 2);
    layout->setSpacing(0);
    layout->addLayout(top);
    layout->addWidget(m_pages);
}

RibbonBar::~RibbonBar() {
    // The popups go while the ribbon is whole: a visible one reports its closing.
    clear();
}

// Brings the ribbon back to its empty state, and can be called when it is empty already. Deleting
// a page also deletes the frames, captions and buttons of its panels, so the Panel records hold
// dangling pointers until m_panels is emptied at the end; nothing in between may use them except
// for the popups.
void RibbonBar::clear() {
    while (m_pages->count() > 0) {
        QWidget* page = m_pages->widget(0);
        m_pages->removeWidget(page);
        delete page;
    }
    while (m_tabs->count() > 0) {
        m_tabs->removeTab(0);
    }
    m_elements.clear();
    m_iconNames.clear();
    m_labels.clear();
    m_panelNames.clear();
    for (auto& category : m_panels) {
        for (auto& panel : category) {
            delete panel->popup; // owns the content while the panel is open
        }
    }
    m_panels.clear();
}

// When the resource cannot be opened, the ribbon that is shown stays, since the clearing happens
// inside load.
bool RibbonBar::loadDefault(QString* error) {
    QFile file(QStringLiteral(":/lumetra/ribbon.xml"));
    if (!file.open(QIODevice::ReadOnly)) {
        if (error != nullptr) {
            *error = QStringLiteral("the ribbon resource is missing");
        }
        return false;
    }
    return load(file, error);
}

// Reads the description in one forward pass and builds the widgets as the tags arrive. The former
// content goes first, so after a failure the ribbon is empty rather than half built or restored.
// `error` may be null.
bool RibbonBar::load(QIODevice& description, QString* error) {
    clear();
    QXmlStreamReader xml(&description);
    auto fail = [&](const QString& why) {
        if (error != nullptr) {
            *error = QStringLiteral("ribbon line %1: %2").arg(xml.lineNumber()).arg(why);
        }
        clear();
        return false;
    };

    // These pointers record which tags are open at this point of the pass. Null means outside, and
    // the checks below turn a misplaced tag into an error instead of a null access.
    QWidget* category = nullptr;
    QHBoxLayout* categoryLayout = nullptr;
    QWidget* panel = nullptr;
    Panel* current = nullptr;
    RibbonElement* menuOwner = nullptr;
    QMenu* menu = nullptr;

    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            const auto name = xml.name();
            // With the menu closed, a following <item> is refused instead of landing in the wrong
            // menu.
            if (name == u"split" || name == u"menu") {
                menuOwner = nullptr;
                menu = nullptr;
            } else if (name == u"panel" && panel != nullptr) {
                // The grid is filled only now, when all entries of the panel are known; up to here
                // the widgets are children of the content without a cell.
                arrange(*current, PanelLayout::Full);
                panel = nullptr;
                current = nullptr;
            } else if (name == u"category" && categoryLayout != nullptr) {
                // The stretch at the end takes up spare width, so the panels stay together at the
                // left.
                categoryLayout->addStretch(1);
                category = nullptr;
            }
            continue;
        }
        if (token != QXmlStreamReader::StartElement) {
            continue;
        }
        const auto name = xml.name();
        const auto attrs = xml.attributes();
        if (name == u"ribbon") {
            continue;
        }
        if (name == u"category") {
            category = new QWidget;
            category->setObjectName(QStringLiteral("ribbonCategory"));
            category->setAttribute(Qt::WA_StyledBackground, true);
            categoryLayout = new QHBoxLayout(category);
            categoryLayout->setContentsMargins(4, 3, 4, 3);
            categoryLayout->setSpacing(4);
            // The stack becomes the page's owner. Page, tab, name list and panel list are added
            // together, so one index serves for all four, and back() below means the category
            // being read.
            m_pages->addWidget(category);
            m_tabs->addTab(attrs.value("name").toString());
            m_panelNames.emplace_back();
            m_panels.emplace_back();
            continue;
        }
        if (name == u"panel") {
            // Apart from the nesting rule, this keeps categoryLayout and the back() calls below
            // from being used before a category exists.
            if (category == nullptr) {
                return fail(QStringLiteral("panel outside a category"));
            }
            // Held by pointer so that its address stays the same while the vector grows: `current`
            // and the click handler of the collapsed button both keep it.
            auto owned = std::make_unique<Panel>();
            Panel& p = *owned;
            p.frame = new QFrame(category);
            p.frame->setObjectName(QStringLiteral("ribbonPanel"));
            p.frameLayout = new QVBoxLayout(p.frame);
            p.frameLayout->setContentsMargins(0, 2, 0, 0);
            p.frameLayout->setSpacing(1);
            p.content = new QWidget(p.frame);
            p.grid = new QGridLayout(p.content);
            p.grid->setContentsMargins(3, 0, 3, 0);
            p.grid->setHorizontalSpacing(2);
            p.grid->setVerticalSpacing(1);
            // The content takes the spare height, and the caption below keeps its own.
            p.frameLayout->addWidget(p.content, 1);
            p.caption = new QLabel(attrs.value("name").toString(), p.frame);
            p.caption->setObjectName(QStringLiteral("ribbonPanelCaption"));
            p.caption->setAlignment(Qt::AlignCenter);
            p.frameLayout->addWidget(p.caption);
            categoryLayout->addWidget(p.frame);
            m_panelNames.back().append(p.caption->text());
            panel = p.content;
            current = &p;
            m_panels.back().push_back(std::move(owned));
            continue;
        }

        bool known = false;
        const auto kind = kindOf(name, &known);
        if (!known) {
            return fail(QStringLiteral("unknown element <%1>").arg(name.toString()));
        }
        if (panel == nullptr) {
            return fail(QStringLiteral("<%1> outside a panel").arg(name.toString()));
        }
        const QString caption = attrs.value("caption").toString();
        const QString tip = attrs.value("tip").toString();
        int id = 0;
        // Labels cause no command, so they keep id 0 and may occur any number of times. All other
        // kinds, menu buttons included, need a positive id of their own.
        if (kind != RibbonElement::Kind::Label) {
            bool ok = false;
            id = attrs.value("id").toInt(&ok);
            if (!ok || id <= 0) {
                return fail(QStringLiteral("<%1> without a command id").arg(name.toString()));
            }
            // A map would not insert a second element under the same id, and the reference
            // `element` taken below could then outlive its object.
            if (m_elements.count(id) != 0) {
                return fail(QStringLiteral("command id %1 appears twice").arg(id));
            }
        }
        auto owned = std::make_unique<RibbonElement>(id, kind, caption, tip);
        // Taken before the pointer is moved into its container; the element itself stays where it
        // is on the heap, so the reference remains good.
        RibbonElement& element = *owned;
        if (kind == RibbonElement::Kind::Label) {
            m_labels.push_back(std::move(owned));
        } else {
            m_elements.emplace(id, std::move(owned));
        }

        if (kind == RibbonElement::Kind::Item) {
            // Items become actions of the open menu and get no entry in the panel, so they take no
            // part in its layout.
            if (menu == nullptr) {
                return fail(QStringLiteral("menu item %1 outside a menu").arg(id));
            }
            QAction* action = menu->addAction(RibbonElement::shownCaption(caption, false));
            action->setToolTip(richToolTip(element));
            action->setStatusTip(element.toolTipDescription());
            connect(action, &QAction::triggered, this, [this, id] { emit commandTriggered(id); });
            // An item has no widget of its own; the split or menu element that holds it is handed
            // over in its place.
            element.attach(nullptr, action, menuOwner);
            continue;
        }

        // Any element can be marked large and then gets a full-height cell, but only tool buttons
        // change their look with it.
        const bool large = attrs.value("size") == u"large";
        QWidget* widget = nullptr;
        QAction* action = nullptr;
        switch (kind) {
        case RibbonElement::Kind::Button:
        case RibbonElement::Kind::Split:
        case RibbonElement::Kind::Menu: {
            // Its look (large or small) is set when the panel is laid out.
            auto* button = new QToolButton(panel);
            const QIcon icon = iconFor(attrs.value("icon").toString());
            m_iconNames[id] = attrs.value("icon").toString();
            if (!icon.isNull()) {
                button->setIcon(icon);
            }
            // A menu button merely opens its menu, while a split button also sends a command of
            // its own when its main part is clicked.
            if (kind != RibbonElement::Kind::Menu) {
                connect(button, &QToolButton::clicked, this,
                        [this, id] { emit commandTriggered(id); });
            }
            if (kind != RibbonElement::Kind::Button) {
                menu = new QMenu(button);
                button->setMenu(menu);
                button->setPopupMode(kind == RibbonElement::Kind::Split
                                         ? QToolButton::MenuButtonPopup
                                         : QToolButton::InstantPopup);
                // This element is owned by m_elements, so the items that follow can refer to it
                // after this pass of the loop has ended.
                menuOwner = &element;
            }
            widget = button;
            break;
        }
        case RibbonElement::Kind::Check: {
            auto* box = new QCheckBox(RibbonElement::shownCaption(caption, false), panel);
            // `clicked` is sent for user action only. Setting the check mark from code, as a state
            // refresh may do, therefore sends no command.
            connect(box, &QCheckBox::clicked, this, [this, id] { emit commandTriggered(id); });
            widget = box;
            break;
        }
        case RibbonElement::Kind::Edit: {
            auto* edit = new QLineEdit(panel);
            edit->setText(attrs.value("text").toString());
            const int width = attrs.value("width").toInt();
            // A described width of 40 gives 60 pixels; a missing or unreadable one converts to 0
            // and gives 64.
            edit->setFixedWidth(width > 0 ? width + 20 : 64);
            edit->setEnabled(attrs.value("disabled") != u"true");
            // editingFinished comes on Enter and again when the focus leaves. Enter sends the
            // command even for unchanged text, because the field still has the focus; leaving the
            // field sends it only after an edit. The modified flag is cleared before the signal,
            // so if a handler takes the focus away, say with a message box, the same edit is not
            // sent twice.
            connect(edit, &QLineEdit::editingFinished, this, [this, id, edit] {
                if (edit->isModified() || edit->hasFocus()) {
                    edit->setModified(false);
                    emit commandTriggered(id);
                }
            });
            widget = edit;
            break;
        }
        case RibbonElement::Kind::Slider: {
            auto* slider = new QSlider(Qt::Horizontal, panel);
            // The range is set before the connection is made, so moving the value into it while
            // loading sends no command. Later on valueChanged also reports values set from code,
            // unlike the `clicked` of the check boxes.
            slider->setRange(attrs.value("min").toInt(), attrs.value("max").toInt());
            const int width = attrs.value("width").toInt();
            // A described width of 60 gives 120 pixels; without one the slider is 100 wide.
            slider->setFixedWidth(width > 0 ? width * 2 : 100);
            connect(slider, &QSlider::valueChanged, this,
                    [this, id] { emit commandTriggered(id); });
            widget = slider;
            break;
        }
        case RibbonElement::Kind::Label: {
            widget = new QLabel(RibbonElement::shownCaption(caption, false), panel);
            break;
        }
        // Items have left the loop pass above; the case just completes the switch, since the lines
        // after it need a widget.
        case RibbonElement::Kind::Item:
            break;
        }
        widget->setToolTip(richToolTip(element));
        // Command widgets can be found by name, id 120 as "ribbon120". Labels have id 0 and stay
        // unnamed.
        if (id != 0) {
            widget->setObjectName(QStringLiteral("ribbon%1").arg(id));
        }
        element.attach(widget, action, nullptr);
        current->entries.push_back({widget, &element, large});
    }
    // Badly formed or cut-off XML also ends the loop, because the reader counts an error as the
    // end; only this check tells it from a complete description.
    if (xml.hasError()) {
        return fail(xml.errorString());
    }
    if (m_tabs->count() > 0) {
        m_tabs->setCurrentIndex(0);
    }
    fitPanels();
    return true;
}

RibbonElement* RibbonBar::element(int id) const {
    const auto it = m_elements.find(id);
    return it == m_elements.end() ? nullptr : it->second.get();
}

std::vector<int> RibbonBar::commandIds() const {
    std::vector<int> ids;
    for (const auto& [id, e] : m_elements) {
        ids.push_back(id);
    }
    return ids;
}

QStringList RibbonBar::categories() const {
    QStringList names;
    for (int i = 0; i < m_tabs->count(); ++i) {
        names.append(m_tabs->tabText(i));
    }
    return names;
}

// An index out of range gives an empty list.
QStringList RibbonBar::panels(int category) const {
    if (category < 0 || category >= static_cast<int>(m_panelNames.size())) {
        return {};
    }
    return m_panelNames[category];
}

int RibbonBar::currentCategory() const {
    return m_tabs->currentIndex();
}

void RibbonBar::setCurrentCategory(int index) {
    m_tabs->setCurrentIndex(index);
}

void RibbonBar::setUpdateHandler(std::function<void(RibbonElement&)> handler) {
    m_updateHandler = std::move(handler);
}

void RibbonBar::refreshStates() {
    if (!m_updateHandler) {
        return;
    }
    // Labels are not in this map, so the handler does not see them. The handler must not load
    // another description, which would empty the map under this loop.
    for (auto& [id, e] : m_elements) {
        m_updateHandler(*e);
    }
}

// True means that the button shows the named icon or had it recorded already. False means that the
// id has no tool button, as with menu items and check boxes, or that the name is unknown; the old
// icon then stays.
bool RibbonBar::setIcon(int id, const QString& name) {
    const RibbonElement* e = element(id);
    auto* button = e != nullptr ? qobject_cast<QToolButton*>(e->widget()) : nullptr;
    if (button == nullptr) {
        return false;
    }
    // Set only on a change: the command state asks at every refresh.
    if (m_iconNames[id] == name) {
        return true;
    }
    const QIcon icon = iconFor(name);
    if (icon.isNull()) {
        return false;
    }
    button->setIcon(icon);
    m_iconNames[id] = name;
    return true;
}

// Sends the same signal as a click, but leaves the widget alone: a check box is not toggled by it.
// Unknown and disabled elements are refused.
bool RibbonBar::trigger(int id) {
    RibbonElement* e = element(id);
    if (e == nullptr || !e->isEnabled()) {
        return false;
    }
    emit commandTriggered(id);
    return true;
}

// --- Panel layout --------------------------------------------------------------------------------

void RibbonBar::arrange(Panel& panel, PanelLayout layout) {
    // Without a change of layout there is nothing to do, and an open popup stays open.
    if (panel.arranged && panel.layout == layout) {
        return;
    }
    // Has to be read before the new layout is stored two lines below.
    const bool wasCollapsed = panel.arranged && panel.layout == PanelLayout::Collapsed;
    panel.arranged = true;
    panel.layout = layout;
    if (layout == PanelLayout::Collapsed) {
        // Made on the first collapse and afterwards only shown or hidden. It borrows the first
        // icon found among the panel's buttons and has none if they have none.
        if (panel.button == nullptr) {
            panel.button = new QToolButton(panel.frame);
            panel.button->setObjectName(QStringLiteral("ribbonPanelButton"));
            for (const Panel::Entry& e : panel.entries) {
                auto* tool = qobject_cast<QToolButton*>(e.widget);
                if (tool != nullptr && !tool->icon().isNull()) {
                    panel.button->setIcon(tool->icon());
                    break;
                }
            }
            panel.button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            panel.button->setIconSize(QSize(kLargeIcon, kLargeIcon));
            panel.button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
            panel.button->setText(RibbonElement::shownCaption(panel.caption->text(), true));
            panel.button->setToolTip(panel.caption->text().toHtmlEscaped());
            panel.button->setMinimumWidth(std::max(58, panel.button->sizeHint().width()));
            connect(panel.button, &QToolButton::clicked, this,
                    [this, p = &panel] { openPopup(*p); });
            // The button goes to position 0, above the content and the caption; closePopup counts
            // on this order when it puts the content back.
            panel.frameLayout->insertWidget(0, panel.button, 1);
        }
        // The popup shows the panel as it is described.
        arrange(panel, PanelLayout::Full);
        panel.layout = PanelLayout::Collapsed;
        panel.content->hide();
        panel.button->show();
    } else {
        if (wasCollapsed && panel.button != nullptr) {
            closePopup(panel);
            panel.button->hide();
        }
        panel.content->show();
        // All widgets leave the grid before any is placed again, since their cells differ from one
        // layout to the next.
        for (const Panel::Entry& e : panel.entries) {
            panel.grid->removeWidget(e.widget);
        }
        int column = 0;
        int row = 0;
        for (const Panel::Entry& e : panel.entries) {
            // Compact differs from Full in this one respect: elements described as large are
            // placed and styled as small ones.
            const bool large = e.large && layout == PanelLayout::Full;
            if (auto* button = qobject_cast<QToolButton*>(e.widget)) {
                styleButton(button, *e.element, large);
            }
            if (large) {
                // A large element starts a new column if the current one is partly filled. Take
                // one large, four small and one large: the first fills column 0, three small ones
                // fill column 1, the fourth stands in row 0 of column 2, and the last large one
                // goes to column 3.
                if (row != 0) {
                    ++column;
                    row = 0;
                }
                panel.grid->addWidget(e.widget, 0, column, kRowsPerColumn, 1);
                ++column;
            } else {
                panel.grid->addWidget(e.widget, row, column);
                if (++row == kRowsPerColumn) {
                    row = 0;
                    ++column;
                }
            }
        }
        // The empty row after the last one takes the spare height, which keeps short columns
        // packed at the top.
        panel.grid->setRowStretch(kRowsPerColumn, 1);
    }
    // The layouts above the grid keep the size hints they took until told.
    panel.grid->invalidate();
    panel.content->updateGeometry();
    panel.frameLayout->invalidate();
    panel.frame->updateGeometry();
}

void RibbonBar::openPopup(Panel& panel) {
    if (panel.layout != PanelLayout::Collapsed || panel.button == nullptr) {
        return;
    }
    if (panel.popup == nullptr) {
        auto* popup = new PanelPopup(this);
        popup->setClosed([this, popup] {
            // Back into the frame once the popup has gone, however it went; the panel is looked
            // up again, since a new description may have replaced it meanwhile.
            QTimer::singleShot(0, this, [this, popup] {
                for (auto& category : m_panels) {
                    for (auto& p : category) {
                        if (p->popup == popup) {
                            closePopup(*p);
                        }
                    }
                }
            });
        });
        panel.popup = popup;
    }
    // The content moves only if it is not in the popup already. Giving a widget another parent
    // hides it, hence the show() that follows.
    if (panel.content->parentWidget() != panel.popup) {
        panel.frameLayout->removeWidget(panel.content);
        panel.content->setParent(panel.popup);
        panel.popup->layout()->addWidget(panel.content);
    }
    panel.content->show();
    // The popup is sized once the content is in it, and is then placed in screen coordinates
    // because it is a window of its own.
    panel.popup->adjustSize();
    panel.popup->move(panel.button->mapToGlobal(QPoint(0, panel.button->height())));
    panel.popup->show();
}

// Does nothing unless the popup holds the content, so repeated calls are harmless. That matters
// because the hide below makes the popup queue another call, which then finds the content back in
// the frame.
void RibbonBar::closePopup(Panel& panel) {
    if (panel.popup == nullptr || panel.content->parentWidget() != panel.popup) {
        return;
    }
    panel.popup->hide();
    panel.popup->layout()->removeWidget(panel.content);
    panel.content->setParent(panel.frame);
    // Between the collapsed panel's button and the caption, or first when no button has been made.
    panel.frameLayout->insertWidget(panel.button != nullptr ? 1 : 0, panel.content, 1);
    // A panel that is still collapsed keeps its content hidden behind the button; one that arrange
    // is just opening up shows it.
    panel.content->setVisible(panel.layout != PanelLayout::Collapsed);
    panel.frameLayout->invalidate();
}

int RibbonBar::availableWidth() const {
    // The category's margins (4 + 4) and its border (1 + 1).
    return width() - 10;
}

// The width the category needs in its present layout: the frames plus 4 pixels between neighbours.
// Panels of 100, 80 and 60 give 240 + 8 = 248, and a category without panels gives 0. The index is
// not checked.
int RibbonBar::categoryWidth(int category) const {
    const auto& panels = m_panels[static_cast<std::size_t>(category)];
    int total = 0;
    for (const auto& p : panels) {
        total += p->frame->sizeHint().width();
    }
    return total + 4 * std::max(0, static_cast<int>(panels.size()) - 1);
}

// Chooses a layout for each panel of every category, hidden pages included, so that changing the
// tab needs no new fit. The pending mark is cleared first, which lets later changes ask for
// another fit.
void RibbonBar::fitPanels() {
    m_fitPending = false;
    // A ribbon not shown yet has no width of its own: it keeps the described layout until then.
    if (!isVisible()) {
        for (auto& category : m_panels) {
            for (auto& panel : category) {
                arrange(*panel, PanelLayout::Full);
            }
        }
        // A real signature has at least the available width in it, so an empty one matches none.
        m_fitSignature.clear();
        return;
    }
    const int available = availableWidth();
    for (std::size_t c = 0; c < m_panels.size(); ++c) {
        auto& panels = m_panels[c];
        const std::size_t n = panels.size();
        // Each panel's width at each layout.
        std::vector<std::array<int, 3>> widths(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Widths are measured by really arranging the panel in each layout, which also closes
            // its popup if it was open. Every panel is left collapsed here until the last loop
            // applies the choice.
            for (PanelLayout layout :
                 {PanelLayout::Full, PanelLayout::Compact, PanelLayout::Collapsed}) {
                arrange(*panels[i], layout);
                // The layout's numeric value is the array index, and the sum below reads index 0
                // as Full.
                widths[i][static_cast<int>(layout)] = panels[i]->frame->sizeHint().width();
            }
        }
        std::vector<PanelLayout> chosen(n, PanelLayout::Full);
        int total = 4 * std::max(0, static_cast<int>(n) - 1);
        for (std::size_t i = 0; i < n; ++i) {
            total += widths[i][0];
        }
        // First smaller buttons, then whole panels collapsed, each from the right.
        for (PanelLayout step : {PanelLayout::Compact, PanelLayout::Collapsed}) {
            // Stops as soon as the total fits. Say 240 is available and the widths are 200/120/60
            // for the left panel and 150/150/60 for the right. The total starts at 354. In the
            // first step the right panel gains nothing and the left turns compact, giving 274; in
            // the second the right one collapses, giving 184, and the left stays compact.
            for (std::size_t i = n; i-- > 0 && total > available;) {
                const int now = widths[i][static_cast<int>(chosen[i])];
                const int then = widths[i][static_cast<int>(step)];
                // A step that saves no width is skipped, so a panel narrower than its own
                // collapsed button stays open.
                if (then < now) {
                    total -= now - then;
                    chosen[i] = step;
                }
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            arrange(*panels[i], chosen[i]);
        }
    }
    // Taken after the final arrangement, since event compares it with the widths as they then
    // stand.
    m_fitSignature = fitSignature();
    updateGeometry();
}

// Positions that do not exist count as Full. panelButton and panelPopup depend on this: they
// return null for anything but Collapsed, and so index the vectors only with positions checked
// here.
RibbonBar::PanelLayout RibbonBar::panelLayout(int category, int panel) const {
    if (category < 0 || category >= static_cast<int>(m_panels.size()) || panel < 0 ||
        panel >= static_cast<int>(m_panels[static_cast<std::size_t>(category)].size())) {
        return PanelLayout::Full;
    }
    return m_panels[static_cast<std::size_t>(category)][static_cast<std::size_t>(panel)]->layout;
}

QToolButton* RibbonBar::panelButton(int category, int panel) const {
    if (panelLayout(category, panel) != PanelLayout::Collapsed) {
        return nullptr;
    }
    return m_panels[static_cast<std::size_t>(category)][static_cast<std::size_t>(panel)]->button;
}

// Also null for a collapsed panel that has not been opened yet.
QWidget* RibbonBar::panelPopup(int category, int panel) const {
    if (panelLayout(category, panel) != PanelLayout::Collapsed) {
        return nullptr;
    }
    return m_panels[static_cast<std::size_t>(category)][static_cast<std::size_t>(panel)]->popup;
}

void RibbonBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The layouts are chosen by width alone, so a change of height needs no new fit.
    if (event->size().width() != event->oldSize().width()) {
        fitPanels();
    }
}

void RibbonBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The style sheet's fonts are known from here on.
    fitPanels();
}

void RibbonBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Several such events in a row lead to a single fit, run from the event loop; fitPanels clears
    // the mark.
    if ((event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) &&
        !m_fitPending) {
        m_fitPending = true;
        QTimer::singleShot(0, this, [this] { fitPanels(); });
    }
}

bool RibbonBar::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Captions that changed their widths (a frame rate, a serial number) or a new style: laid
    // out again once the layouts have settled, but only when what the last fit saw has changed,
    // so that the requests of the fit's own layouts end.
    if (event->type() == QEvent::LayoutRequest && !m_fitPending && isVisible() &&
        fitSignature() != m_fitSignature) {
        m_fitPending = true;
        QTimer::singleShot(0, this, [this] { fitPanels(); });
    }
    return handled;
}

// The available width followed by each category's needed width. A ribbon 800 wide whose two
// categories need 640 and 512 gives {790, 640, 512}; a longer caption changes its category's
// number and so causes a new fit.
std::vector<int> RibbonBar::fitSignature() const {
    std::vector<int> signature = {availableWidth()};
    for (int c = 0; c < static_cast<int>(m_panels.size()); ++c) {
        signature.push_back(categoryWidth(c));
    }
    return signature;
}
