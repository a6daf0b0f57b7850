/*
 * Lays out a row of sunken text fields and a settings button for a window's status line. The
 * constructor makes the fields through NewField, which gives them a common look, and callers fill
 * them through SetField. The message field is hidden while it has no text.
 */
#include "app/statusstrip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "decode/codepage.h"

namespace app {
namespace {

QLabel* NewField(QWidget* parent, QHBoxLayout* layout, const char* name, const char* description,
                 int stretch) {
    auto* field = new QLabel(parent);
    // The name matters beyond lookup: SetField recognises the message field by it.
    field->setObjectName(QString::fromLatin1(name));
    field->setFixedHeight(16);
    field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    field->setFrameShape(QFrame::Panel);
    field->setFrameShadow(QFrame::Sunken);
    field->setIndent(3);
    field->setTextFormat(Qt::PlainText);
    // A long path or message must not widen the window.
    field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    field->setMinimumWidth(40);
    field->setAccessibleName(QStringLiteral("Status"));
    field->setAccessibleDescription(codepage::ToQString(description));
    layout->addWidget(field, stretch);
    return field;
}

}  // namespace

StatusStrip::StatusStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StatusStrip"));
    setAccessibleName(QStringLiteral("Status"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(QMargins());
    layout->setSpacing(2);
    // The last argument is the stretch: with the message hidden the fields share the width as
    // 3:2:4:4, and a visible message takes 6 parts of 19.
    GroupField = NewField(this, layout, "StatusGruppe", "Gruppe der Liste", 3);
    Score = NewField(this, layout, "Status", "Score der gew\xE4hlten Zeile", 2);
    ServerField = NewField(this, layout, "StatusServer", "Server", 4);
    ScoreFileField = NewField(this, layout, "StatusScorefile", "Scorefile", 4);
    MessageField = NewField(this, layout, "StatusMeldung", "Meldung", 6);
    MessageField->setVisible(false);
    SettingsButton = new QPushButton(codepage::ToQString("E&instellungen\x85"), this);
    SettingsButton->setObjectName(QStringLiteral("bEinstellungen"));
    SettingsButton->setFixedHeight(18);
    layout->addWidget(SettingsButton);
}

// Static, so it works on the label alone; an empty text clears the tool tip as well.
void StatusStrip::SetField(QLabel* field, const QString& text) {
    field->setText(text);
    field->setToolTip(text);
    // An empty message takes no room from the other fields.
    if (field->objectName() == QStringLiteral("StatusMeldung")) field->setVisible(!text.isEmpty());
}

}  // namespace app
