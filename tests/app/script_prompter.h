#pragma once
// The tests' prompter: it records every message and question, answers questions and choosers
// from scripts, and hands every modal dialog to a handler that fills it in (default: OK).
#include <QDialog>
#include <QDir>
#include <deque>
#include <functional>
#include <map>

#include "app/prompter.h"

namespace apptest {

class ScriptPrompter : public app::Prompter {
public:
    void message(QWidget*, const QString& text) override { messages << text; }
    bool question(QWidget*, const QString& text) override {
        questions << text;
        if (onQuestion) onQuestion(text);
        if (answers.empty()) return false;
        bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    int runDialog(QDialog& dialog) override {
        dialogs << dialog.windowTitle();
        auto it = handlers.find(dialog.windowTitle());
        if (it != handlers.end()) return it->second(dialog);
        return QDialog::Accepted;
    }
    QString openFile(QWidget*) override { return take(files); }
    QStringList openFiles(QWidget*) override {
        if (fileLists.empty()) return {};
        QStringList list = fileLists.front();
        fileLists.pop_front();
        return list;
    }
    QString chooseFolder(QWidget*) override { return take(folders); }
    bool openUrl(const QUrl& url) override {
        urls << url.toString();
        return true;
    }

    QStringList messages, questions, dialogs, urls;
    std::deque<bool> answers;
    std::deque<QString> files, folders;
    std::deque<QStringList> fileLists;
    // By window title: fills the dialog in and returns what exec would.
    std::map<QString, std::function<int(QDialog&)>> handlers;
    std::function<void(const QString&)> onQuestion;

private:
    static QString take(std::deque<QString>& queue) {
        if (queue.empty()) return {};
        QString value = queue.front();
        queue.pop_front();
        return value;
    }
};

}  // namespace apptest
