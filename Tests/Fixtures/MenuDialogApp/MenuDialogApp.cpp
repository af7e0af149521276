// MenuDialogApp <report file> [--dialog] [--panel] [--wide N]: shows a window with a menu bar and writes
// "triggered <item>" to the report file for every menu item the user (or a test) presses, and "shown File" and
// "hidden File" as its File menu opens and closes. "Word Wrap" turns its check mark over when pressed. With
// --dialog it also shows a dialog with a text, a password field holding a secret, and two buttons; --panel makes
// that dialog a tool window, as a floating panel is, shown only when the item "Show Panel" of a third menu
// "Window" is pressed.
// --wide N adds a third menu "Wide" with the items "Item 0" to "Item N-1": every third one is checked on, every
// fifth one disabled.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    // The menu bar stays in the window, where the accessibility tree shows it, even when the desktop on the
    // session bus offers a global menu.
    QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> owned(std::fopen(argv[1], "a"), &std::fclose);
    std::FILE* report = owned.get();
    if (!report)
        return 2;
    bool withDialog = false;
    bool panel = false;
    int wide = 0;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dialog") == 0)
            withDialog = true;
        else if (std::strcmp(argv[i], "--panel") == 0)
            panel = true;
        else if (std::strcmp(argv[i], "--wide") == 0 && i + 1 < argc)
            wide = std::atoi(argv[++i]);
    }
    QMainWindow window;
    auto add = [&](QMenu* menu, const char* title, const char* shortcut) {
        QAction* action = menu->addAction(title);
        if (shortcut)
            action->setShortcut(QKeySequence(shortcut));
        QObject::connect(action, &QAction::triggered, [report, action] {
            std::fprintf(report, "triggered %s\n", action->text().toUtf8().constData());
            std::fflush(report);
        });
        return action;
    };
    QMenu* file = window.menuBar()->addMenu("&File");
    QObject::connect(file, &QMenu::aboutToShow, [report] {
        std::fprintf(report, "shown File\n");
        std::fflush(report);
    });
    QObject::connect(file, &QMenu::aboutToHide, [report] {
        std::fprintf(report, "hidden File\n");
        std::fflush(report);
    });
    add(file, "&Save", "Ctrl+S");
    add(file, "Save &As", "Ctrl+Shift+S");
    file->addSeparator();
    QAction* wrap = add(file, "Word &Wrap", nullptr);
    wrap->setCheckable(true);
    wrap->setChecked(true);
    add(file, "&Disabled", nullptr)->setEnabled(false);
    QMenu* edit = window.menuBar()->addMenu("&Edit");
    add(edit, "Undo", "Ctrl+Z");
    add(edit, "Redo", "Ctrl+Shift+Z");
    add(edit, "Zoom In", "Ctrl++");
    QMenu* transform = edit->addMenu("&Transform");
    add(transform, "Upper Case", "Ctrl+U");
    add(transform, "Lower Case", nullptr);
    if (wide > 0) {
        QMenu* many = window.menuBar()->addMenu("Wide");
        for (int k = 0; k < wide; ++k) {
            QAction* item = add(many, ("Item " + std::to_string(k)).c_str(), nullptr);
            item->setCheckable(k % 3 == 0);
            item->setChecked(k % 3 == 0);
            item->setEnabled(k % 5 != 0);
        }
    }
    window.resize(400, 300);
    window.show();

    // Children are declared after their parents, so each is gone before its parent would delete it.
    QDialog dialog(&window);
    QVBoxLayout layout(&dialog);
    QLabel label("Save changes?");
    QLineEdit password("hunter2");
    QDialogButtonBox buttons;
    if (withDialog) {
        if (panel) {
            dialog.setWindowFlag(Qt::Tool);
            QObject::connect(add(window.menuBar()->addMenu("Window"), "Show Panel", nullptr), &QAction::triggered,
                             &dialog, &QDialog::show);
        }
        password.setEchoMode(QLineEdit::Password);
        buttons.addButton("Cancel", QDialogButtonBox::RejectRole);
        buttons.addButton("Save", QDialogButtonBox::AcceptRole);
        layout.addWidget(&label);
        layout.addWidget(&password);
        layout.addWidget(&buttons);
        dialog.setWindowTitle("Unsaved");
        if (!panel)
            dialog.show();
    }
    return app.exec();
}
