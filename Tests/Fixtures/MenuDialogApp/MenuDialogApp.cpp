// MenuDialogApp <report file> [--dialog]: shows a window with a menu bar and writes "triggered <item>" to the
// report file for every menu item the user (or a test) presses, and "shown File" and "hidden File" as its File
// menu opens and closes. "Word Wrap" turns its check mark over when pressed. With --dialog it also shows a
// dialog with a text, a password field holding a secret, and two buttons.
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
#include <cstring>
#include <memory>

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
    window.resize(400, 300);
    window.show();

    // Children are declared after their parents, so each is gone before its parent would delete it.
    QDialog dialog(&window);
    QVBoxLayout layout(&dialog);
    QLabel label("Save changes?");
    QLineEdit password("hunter2");
    QDialogButtonBox buttons;
    if (argc > 2 && std::strcmp(argv[2], "--dialog") == 0) {
        password.setEchoMode(QLineEdit::Password);
        buttons.addButton("Cancel", QDialogButtonBox::RejectRole);
        buttons.addButton("Save", QDialogButtonBox::AcceptRole);
        layout.addWidget(&label);
        layout.addWidget(&password);
        layout.addWidget(&buttons);
        dialog.setWindowTitle("Unsaved");
        dialog.show();
    }
    return app.exec();
}
