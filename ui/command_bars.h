#pragma once
// The command bars of the main window: the menu bar ("Menu Bar") and the tool bar ("Standard"),
// and their layout kept between runs under the settings key "CommandBars".
#include <QIcon>
#include <QMainWindow>
#include <QSettings>
#include <QToolBar>
#include <functional>

namespace ui {

struct CommandBarItem {
    QString menu;     // "" for a tool-bar-only command
    QString text;     // the menu item text, with its & mnemonic
    QString toolTip;  // "" when the command is not on the tool bar
    QIcon icon;
    std::function<void()> run;
    QString name;  // object name of the action, so that tests can find it
};

class CCommandBars {
public:
    // Builds the menu bar from the items in order (menus appear as first named) and the tool
    // bar from the items that have a tool tip.
    void create(QMainWindow& frame, const QList<CommandBarItem>& items);
    void loadState(QMainWindow& frame, QSettings& settings) const;
    void saveState(const QMainWindow& frame, QSettings& settings) const;
    QToolBar* toolBar() const { return toolBar_; }

private:
    QToolBar* toolBar_ = nullptr;
};

}  // namespace ui
