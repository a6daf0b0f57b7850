/*
 * Runs a call while a small window offers to cancel it. WhileConnecting shows the window, then
 * opens an InterruptScope whose callback reads the flag that reject sets. Both are locals, so they
 * go away when the call returns or throws.
 */
#include "app/connecting.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "decode/codepage.h"
#include "server/interrupt.h"

namespace app {

ConnectingWindow::ConnectingWindow(const std::string& host, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Verbinden"));
    setWindowTitle(QStringLiteral("Verbinden"));
    auto* layout = new QVBoxLayout(this);
    lText = new QLabel(codepage::ToQString("Verbinde mit " + host + " \x85"), this);
    lText->setObjectName(QStringLiteral("lText"));
    lText->setTextFormat(Qt::PlainText);
    layout->addWidget(lText);
    bAbbrechen = new QPushButton(QStringLiteral("Abbrechen"), this);
    bAbbrechen->setObjectName(QStringLiteral("bAbbrechen"));
    layout->addWidget(bAbbrechen, 0, Qt::AlignRight);
    connect(bAbbrechen, &QPushButton::clicked, this, [this] { reject(); });
}

void ConnectingWindow::reject() {
    m_cancelled = true;
    QDialog::reject();
}

void WhileConnecting(const std::string& host, QWidget* parent, const std::function<void()>& call) {
    ConnectingWindow window(host, parent);
    // Window modality blocks only the parent's windows; without a parent the whole application is
    // blocked instead.
    window.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    window.show();
    // On screen before the first wait.
    QCoreApplication::processEvents();
    // Declared after window, so it is destroyed first and its callback's reference stays valid.
    server::InterruptScope scope([&window] { return window.Cancelled(); });
    call();
}

}  // namespace app
