/*
 * Puts a one-row search strip beside a borrowed text widget and searches forward from that
 * widget's own cursor, so the current hit, the selection and the place to go on from are one state
 * held there. The key filter on the edit and outside callers both go through FindNext, and the
 * note shows how the latest search ended.
 */
#include "viewer/findbar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextEdit>

#include "decode/codepage.h"

namespace viewer {

FindBar::FindBar(QTextEdit& text, QWidget* parent) : QWidget(parent), m_text(text) {
    setObjectName(QStringLiteral("Suchleiste"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    auto* label = new QLabel(codepage::ToQString("S&uchen:"), this);
    Edit = new QLineEdit(this);
    Edit->setObjectName(QStringLiteral("Suchtext"));
    label->setBuddy(Edit);
    Note = new QLabel(this);
    Note->setObjectName(QStringLiteral("Suchhinweis"));
    Note->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    layout->addWidget(Edit, 1);
    layout->addWidget(Note);
    Edit->installEventFilter(this);
    // textEdited fires for typing, not for setText: a note about the former text goes once the
    // user changes it.
    connect(Edit, &QLineEdit::textEdited, this, [this] { Note->clear(); });
    setVisible(false);
}

void FindBar::Open() {
    setVisible(true);
    Edit->setFocus();
    Edit->selectAll();
}

bool FindBar::FindNext() {
    const QString wanted = Edit->text();
    if (wanted.isEmpty()) {
        Open();
        return false;
    }
    setVisible(true);
    bool found = m_text.find(wanted);
    if (!found) {
        // From the top again.
        const QTextCursor kept = m_text.textCursor();
        // With hits at 10 and 50 and the cursor past 50, the first search fails and this one
        // selects 10. When it fails too, kept brings back the user's place and selection.
        m_text.moveCursor(QTextCursor::Start);
        found = m_text.find(wanted);
        if (!found) m_text.setTextCursor(kept);
    }
    Note->setText(found ? QString() : codepage::ToQString("nicht gefunden"));
    return found;
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    // Enter finds, Escape hides the bar: neither reaches the window, whose default button and
    // Escape would close it.
    if (watched == Edit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            FindNext();
            return true;
        }
        if (key == Qt::Key_Escape) {
            setVisible(false);
            m_text.setFocus();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace viewer
