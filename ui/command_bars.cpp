/*
 * Turns a list of command items into actions on the frame's menu bar and its one tool bar, and
 * saves or restores the frame's bar layout through QSettings. create must run before loadState so
 * that the named tool bar exists when restoreState places it.
 */
#include "ui/command_bars.h"

#include <QAction>
#include <QMenuBar>

namespace ui {

void CCommandBars::create(QMainWindow& frame, const QList<CommandBarItem>& items) {
    QMenuBar* bar = frame.menuBar();
    bar->setObjectName("Menu Bar");
    toolBar_ = frame.addToolBar("Standard");
    toolBar_->setObjectName("Standard");
    toolBar_->setIconSize(QSize(24, 24));
    QMap<QString, QMenu*> menus;
    for (const CommandBarItem& item : items) {
        QAction* action = new QAction(item.icon, item.text, &frame);
        action->setObjectName(item.name);
        QObject::connect(action, &QAction::triggered, &frame, [run = item.run] { run(); });
        if (!item.menu.isEmpty()) {
            // The map slot is a reference, so the first item naming a menu creates it and later
            // items reuse it: items for "File", "Edit", "File" give two menus.
            QMenu*& menu = menus[item.menu];
            if (!menu) menu = bar->addMenu(item.menu);
            menu->addAction(action);
        }
        if (!item.toolTip.isEmpty()) {
            // A tool tip "short\nlong" is the tip and the status-bar prompt.
            QStringList parts = item.toolTip.split('\n');
            // An item on both a menu and the tool bar gets a second action with a "Tool" name, so
            // its tips stay off the menu item. Both actions run the same function.
            QAction* tool =
                item.menu.isEmpty() ? action : new QAction(item.icon, item.text, &frame);
            if (tool != action) {
                tool->setObjectName(item.name + "Tool");
                QObject::connect(tool, &QAction::triggered, &frame, [run = item.run] { run(); });
            }
            tool->setToolTip(parts.value(0));
            // Text without a newline serves as both tips; "Open\nOpens a store" gives the tip
            // "Open" and the prompt "Opens a store".
            tool->setStatusTip(parts.value(parts.size() - 1));
            toolBar_->addAction(tool);
        }
    }
}

void CCommandBars::loadState(QMainWindow& frame, QSettings& settings) const {
    QByteArray state = settings.value("CommandBars").toByteArray();
    // An empty value, as on a first run, keeps the default layout.
    if (!state.isEmpty()) frame.restoreState(state);
}

void CCommandBars::saveState(const QMainWindow& frame, QSettings& settings) const {
    settings.setValue("CommandBars", frame.saveState());
}

}  // namespace ui
