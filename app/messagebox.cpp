#include "app/messagebox.h"

#include <QApplication>
#include <QMessageBox>

#include "decode/codepage.h"

namespace app {
namespace {

MessageBox::Hook& TestHook() {
    static MessageBox::Hook hook;
    return hook;
}

// The box wants LF line breaks; the system's texts carry CR LF.
QString DisplayText(const std::string& text) {
    QString result = codepage::ToQString(text);
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return result;
}

}  // namespace

void MessageBox::Critical(QWidget* parent, const std::string& caption, const std::string& text) {
    if (TestHook()) {
        // Copy: the hook may replace itself.
        Hook hook = TestHook();
        hook(caption, text);
        return;
    }
    if (!parent) parent = QApplication::activeWindow();
    QMessageBox box(QMessageBox::Critical, DisplayText(caption), DisplayText(text), QMessageBox::Ok,
                    parent);
    box.exec();
}

void MessageBox::SetTestHook(Hook hook) {
    TestHook() = std::move(hook);
}

}  // namespace app
