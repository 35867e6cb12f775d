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
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

constexpr int kLargeIcon = 32;
constexpr int kSmallIcon = 16;
constexpr int kRowsPerColumn = 3;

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
    return QStringLiteral("<b>%1</b><br/>%2")
        .arg(title.toHtmlEscaped(), description.toHtmlEscaped());
}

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
    m_tabs->setElideMode(Qt::ElideNone);
    m_tabs->setUsesScrollButtons(false);
    m_pages = new QStackedWidget(this);
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);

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

RibbonBar::~RibbonBar() = default;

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
}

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

    QWidget* category = nullptr;
    QHBoxLayout* categoryLayout = nullptr;
    QGridLayout* grid = nullptr;
    QWidget* panel = nullptr;
    int column = 0;
    int row = 0;
    RibbonElement* menuOwner = nullptr;
    QMenu* menu = nullptr;

    auto nextColumn = [&] {
        if (row != 0) {
            ++column;
            row = 0;
        }
    };

    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            const auto name = xml.name();
            if (name == u"split" || name == u"menu") {
                menuOwner = nullptr;
                menu = nullptr;
            } else if (name == u"panel" && panel != nullptr) {
                grid->setRowStretch(kRowsPerColumn, 1);
                panel = nullptr;
            } else if (name == u"category" && categoryLayout != nullptr) {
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
            m_pages->addWidget(category);
            m_tabs->addTab(attrs.value("name").toString());
            m_panelNames.emplace_back();
            continue;
        }
        if (name == u"panel") {
            if (category == nullptr) {
                return fail(QStringLiteral("panel outside a category"));
            }
            auto* frame = new QFrame(category);
            frame->setObjectName(QStringLiteral("ribbonPanel"));
            auto* outer = new QVBoxLayout(frame);
            outer->setContentsMargins(0, 2, 0, 0);
            outer->setSpacing(1);
            grid = new QGridLayout;
            grid->setContentsMargins(3, 0, 3, 0);
            grid->setHorizontalSpacing(2);
            grid->setVerticalSpacing(1);
            outer->addLayout(grid, 1);
            auto* caption = new QLabel(attrs.value("name").toString(), frame);
            caption->setObjectName(QStringLiteral("ribbonPanelCaption"));
            caption->setAlignment(Qt::AlignCenter);
            outer->addWidget(caption);
            categoryLayout->addWidget(frame);
            m_panelNames.back().append(caption->text());
            panel = frame;
            column = 0;
            row = 0;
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
        if (kind != RibbonElement::Kind::Label) {
            bool ok = false;
            id = attrs.value("id").toInt(&ok);
            if (!ok || id <= 0) {
                return fail(QStringLiteral("<%1> without a command id").arg(name.toString()));
            }
            if (m_elements.count(id) != 0) {
                return fail(QStringLiteral("command id %1 appears twice").arg(id));
            }
        }
        auto owned = std::make_unique<RibbonElement>(id, kind, caption, tip);
        RibbonElement& element = *owned;
        if (kind == RibbonElement::Kind::Label) {
            m_labels.push_back(std::move(owned));
        } else {
            m_elements.emplace(id, std::move(owned));
        }

        if (kind == RibbonElement::Kind::Item) {
            if (menu == nullptr) {
                return fail(QStringLiteral("menu item %1 outside a menu").arg(id));
            }
            QAction* action = menu->addAction(RibbonElement::shownCaption(caption, false));
            action->setToolTip(richToolTip(element));
            action->setStatusTip(element.toolTipDescription());
            connect(action, &QAction::triggered, this, [this, id] { emit commandTriggered(id); });
            element.attach(nullptr, action, menuOwner);
            continue;
        }

        const bool large = attrs.value("size") == u"large";
        QWidget* widget = nullptr;
        QAction* action = nullptr;
        switch (kind) {
        case RibbonElement::Kind::Button:
        case RibbonElement::Kind::Split:
        case RibbonElement::Kind::Menu: {
            auto* button = new QToolButton(panel);
            button->setText(RibbonElement::shownCaption(caption, large));
            const QIcon icon = iconFor(attrs.value("icon").toString());
            m_iconNames[id] = attrs.value("icon").toString();
            if (!icon.isNull()) {
                button->setIcon(icon);
            }
            if (large) {
                button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
                button->setIconSize(QSize(kLargeIcon, kLargeIcon));
                button->setMinimumWidth(58);
                button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
            } else {
                button->setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly
                                                         : Qt::ToolButtonTextBesideIcon);
                button->setIconSize(QSize(kSmallIcon, kSmallIcon));
                button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            }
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
                menuOwner = &element;
            }
            widget = button;
            break;
        }
        case RibbonElement::Kind::Check: {
            auto* box = new QCheckBox(RibbonElement::shownCaption(caption, false), panel);
            connect(box, &QCheckBox::clicked, this, [this, id] { emit commandTriggered(id); });
            widget = box;
            break;
        }
        case RibbonElement::Kind::Edit: {
            auto* edit = new QLineEdit(panel);
            edit->setText(attrs.value("text").toString());
            const int width = attrs.value("width").toInt();
            edit->setFixedWidth(width > 0 ? width + 20 : 64);
            edit->setEnabled(attrs.value("disabled") != u"true");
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
            slider->setRange(attrs.value("min").toInt(), attrs.value("max").toInt());
            const int width = attrs.value("width").toInt();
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
        case RibbonElement::Kind::Item:
            break;
        }
        if (auto* button = qobject_cast<QToolButton*>(widget)) {
            // Captions are never cut: the panels make room for them.
            button->setMinimumWidth(std::max(button->minimumWidth(), button->sizeHint().width()));
        }
        widget->setToolTip(richToolTip(element));
        if (id != 0) {
            widget->setObjectName(QStringLiteral("ribbon%1").arg(id));
        }
        element.attach(widget, action, nullptr);

        if (large) {
            nextColumn();
            grid->addWidget(widget, 0, column, kRowsPerColumn, 1);
            ++column;
        } else {
            grid->addWidget(widget, row, column);
            if (++row == kRowsPerColumn) {
                row = 0;
                ++column;
            }
        }
    }
    if (xml.hasError()) {
        return fail(xml.errorString());
    }
    if (m_tabs->count() > 0) {
        m_tabs->setCurrentIndex(0);
    }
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
    for (auto& [id, e] : m_elements) {
        m_updateHandler(*e);
    }
}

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

bool RibbonBar::trigger(int id) {
    RibbonElement* e = element(id);
    if (e == nullptr || !e->isEnabled()) {
        return false;
    }
    emit commandTriggered(id);
    return true;
}
