/*
 * Keeps a colour and a bold flag per kind of text in the settings, applies them to a text
 * selection and lets the user edit them in a dialog. The dialog's preview labels are its working
 * state: FormActivate loads the settings into their palette and font, PickLabelColor and
 * ApplyBoldCheck change only the labels, and bbOkClick stores what the labels show. Cancelling
 * therefore has nothing to undo. Settings are read and written through the global Haupt, which
 * must be set before a style is applied or the dialog is shown.
 */
#include "viewer/uFarben.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <string>

#include "app/uHaupt.h"
#include "decode/codepage.h"

// Refers to the dialog constructed last and does not own it; the destructor resets it.
TFarbendialog* Farbendialog = nullptr;

namespace {

constexpr std::string_view kSection = "Farben";

// "Info" gives "InfoFarbe". Loading, saving and ApplyKindStyle all build their keys here and in
// BoldKey, so a changed suffix loses touch with the values already stored.
std::string ColorKey(std::string_view kind) {
    return std::string(kind) + "Farbe";
}

std::string BoldKey(std::string_view kind) {
    return std::string(kind) + "Fett";
}

std::int32_t ReadInt(std::string_view key, std::int32_t def) {
    return Haupt->ReadIniValue(kSection, key, SettingValue::Integer(def)).asInt();
}

bool ReadBool(std::string_view key, bool def) {
    return Haupt->ReadIniValue(kSection, key, SettingValue::Boolean(def)).asBool();
}

// A static inside the function is built on first use, so the hook can be set at any time, whatever
// the order of static initialization. Empty means the real dialog.
TFarbendialog::ColorPicker& PickerHook() {
    static TFarbendialog::ColorPicker hook;
    return hook;
}

std::optional<QColor> AskColor(const QColor& initial, QWidget* parent) {
    if (PickerHook()) return PickerHook()(initial, parent);
    // Qt's own dialog, so that it speaks the program's language whatever the desktop.
    const QColor chosen =
        QColorDialog::getColor(initial, parent, QString(), QColorDialog::DontUseNativeDialog);
    // getColor reports a cancelled dialog as an invalid colour.
    if (!chosen.isValid()) return std::nullopt;
    return chosen;
}

QColor LabelColor(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

// Changes a copy of the palette so that the label's other colours stay. LabelColor reads the same
// role back, which is how a chosen colour gets to SaveKindRow.
void SetLabelColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

void SetLabelBold(QLabel* label, bool bold) {
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
}

QFrame* CreateBevel(QWidget* parent, const QRect& bounds, const char* name) {
    auto* bevel = new QFrame(parent);
    bevel->setObjectName(QString::fromLatin1(name));
    bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    bevel->setGeometry(bounds);
    return bevel;
}

}  // namespace

namespace viewer {

// Red takes the lowest byte, then green, then blue: (255, 128, 0) gives 255 + 128 * 256 = 33023.
// Alpha is dropped, and the result is never negative.
std::int32_t ColorToIni(const QColor& color) {
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

// Takes 33023 apart into 255, 128 and 0 again. The top byte is ignored, so any stored number gives
// a valid opaque colour; -1 becomes white.
QColor ColorFromIni(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return QColor(static_cast<int>(bits & 0xFF), static_cast<int>((bits >> 8) & 0xFF),
                  static_cast<int>((bits >> 16) & 0xFF));
}

}  // namespace viewer

// The look the text already has serves as the default for both settings. A property missing from
// the character format comes from plainColor or the document's default font instead. charFormat
// describes the character at the cursor's position, so a selection of mixed looks still gets one
// default for its whole length.
void ApplyKindStyle(QTextCursor& selection, std::string_view kind, const QColor& plainColor) {
    const QTextCharFormat current = selection.charFormat();
    const QColor currentColor = current.hasProperty(QTextFormat::ForegroundBrush)
                                    ? current.foreground().color()
                                    : plainColor;
    const bool currentBold = current.hasProperty(QTextFormat::FontWeight)
                                 ? current.fontWeight() >= QFont::Bold
                                 : selection.document()->defaultFont().bold();

    // Only colour and weight are set here, so the merge leaves family, size and other properties
    // of the selection alone.
    QTextCharFormat look;
    look.setForeground(
        viewer::ColorFromIni(ReadInt(ColorKey(kind), viewer::ColorToIni(currentColor))));
    // The weight is reduced to two steps; one below Bold, such as DemiBold, counts as not bold.
    look.setFontWeight(ReadBool(BoldKey(kind), currentBold) ? QFont::Bold : QFont::Normal);
    selection.mergeCharFormat(look);
}

// textCursor returns a copy. Formatting through it changes the shared document, while the edit's
// own cursor and selection stay as they are.
void ApplyKindStyle(QTextEdit* edit, std::string_view kind) {
    QTextCursor selection = edit->textCursor();
    ApplyKindStyle(selection, kind, edit->palette().color(QPalette::Text));
}

// CreateControls must run before ConnectHandlers and SetTabOrder, which use the pointers it fills.
// The stored values are not read here but when the dialog is shown.
TFarbendialog::TFarbendialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("Farbendialog"));
    setWindowTitle(codepage::ToQString("Farbeinstellung"));
    setModal(true);
    QFont formFont(QStringLiteral("MS Sans Serif"));
    formFont.setStyleHint(QFont::SansSerif);
    formFont.setPixelSize(11);
    setFont(formFont);
    setFixedSize(289, 130);
    move(365, 186);
    CreateControls();
    ConnectHandlers();
    SetTabOrder();
    Farbendialog = this;
}

TFarbendialog::~TFarbendialog() {
    // If a second dialog was constructed meanwhile, the pointer belongs to that one and must
    // survive the end of the first.
    if (Farbendialog == this) Farbendialog = nullptr;
}

void TFarbendialog::SetColorPickerHook(ColorPicker hook) {
    PickerHook() = std::move(hook);
}

void TFarbendialog::CreateControls() {
    // The bevels come first so that they stay behind the rows.
    Bevel1 = CreateBevel(this, QRect(8, 8, 161, 113), "Bevel1");
    Bevel2 = CreateBevel(this, QRect(176, 8, 105, 73), "Bevel2");
    CreateRow(16, "Infotext", lInfo, cInfo, fInfo, "lInfo", "cInfo", "fInfo");
    CreateRow(40, "Scores", lScore, cScore, fScore, "lScore", "cScore", "fScore");
    CreateRow(64, "Header", lHeader, cHeader, fHeader, "lHeader", "cHeader", "fHeader");
    CreateRow(88, "Body", lBody, cBody, fBody, "lBody", "cBody", "fBody");

    bbOk = new QPushButton(codepage::ToQString("Ok"), this);
    bbOk->setObjectName(QStringLiteral("bbOk"));
    bbOk->setGeometry(184, 16, 89, 25);
    bbOk->setDefault(true);
    bbAbbruch = new QPushButton(codepage::ToQString("Abbruch"), this);
    bbAbbruch->setObjectName(QStringLiteral("bbAbbruch"));
    bbAbbruch->setGeometry(184, 48, 89, 25);
    bbAbbruch->setAutoDefault(false);
}

// The references let one routine fill the members of each row; callers pass tops 24 pixels apart.
void TFarbendialog::CreateRow(int top, const char* caption, QLabel*& label,
                              QPushButton*& colorButton, QCheckBox*& boldBox, const char* labelName,
                              const char* buttonName, const char* boxName) {
    label = new QLabel(codepage::ToQString(caption), this);
    label->setObjectName(QString::fromLatin1(labelName));
    QFont previewFont(QStringLiteral("Courier New"));
    previewFont.setStyleHint(QFont::TypeWriter);
    previewFont.setPixelSize(14);
    label->setFont(previewFont);
    label->setGeometry(16, top, 73, 17);

    colorButton = new QPushButton(codepage::ToQString("..."), this);
    colorButton->setObjectName(QString::fromLatin1(buttonName));
    colorButton->setGeometry(96, top, 17, 17);
    // Push buttons in a dialog are auto-default: with the focus on it, this one would take Enter.
    // Switched off, Enter stays with the default button bbOk.
    colorButton->setAutoDefault(false);

    boldBox = new QCheckBox(codepage::ToQString("fett"), this);
    boldBox->setObjectName(QString::fromLatin1(boxName));
    boldBox->setGeometry(120, top, 41, 17);
}

void TFarbendialog::ConnectHandlers() {
    connect(cInfo, &QPushButton::clicked, this, [this] { cInfoClick(); });
    connect(cScore, &QPushButton::clicked, this, [this] { cScoreClick(); });
    connect(cHeader, &QPushButton::clicked, this, [this] { cHeaderClick(); });
    connect(cBody, &QPushButton::clicked, this, [this] { cBodyClick(); });
    connect(fInfo, &QCheckBox::clicked, this, [this] { fInfoClick(); });
    connect(fScore, &QCheckBox::clicked, this, [this] { fScoreClick(); });
    connect(fHeader, &QCheckBox::clicked, this, [this] { fHeaderClick(); });
    connect(fBody, &QCheckBox::clicked, this, [this] { fBodyClick(); });
    connect(bbOk, &QPushButton::clicked, this, [this] { bbOkClick(); });
    connect(bbAbbruch, &QPushButton::clicked, this, [this] { bbAbbruchClick(); });
}

void TFarbendialog::SetTabOrder() {
    QWidget* const order[] = {cInfo,  cScore, cBody,   cHeader, fInfo,
                              fScore, fBody,  fHeader, bbOk,    bbAbbruch};
    // Stops one short of the end because each step links a pair: ten widgets make nine links.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        QWidget::setTabOrder(order[i], order[i + 1]);
    }
}

void TFarbendialog::LoadKindRow(std::string_view kind, QLabel* label, QCheckBox* box) {
    // A colour without a setting is shown as 0, black, and a missing bold flag as not bold,
    // whereas ApplyKindStyle falls back on the look of the text.
    SetLabelColor(label, viewer::ColorFromIni(ReadInt(ColorKey(kind), 0)));
    const bool bold = ReadBool(BoldKey(kind), false);
    SetLabelBold(label, bold);
    // setChecked does not emit clicked, so loading never runs the click handlers; the label's font
    // is set separately above.
    box->setChecked(bold);
}

// Both values come from the label, not from the check box, so a click on the box counts only once
// ApplyBoldCheck has passed it on.
void TFarbendialog::SaveKindRow(std::string_view kind, QLabel* label) {
    Haupt->WriteIniValue(kSection, ColorKey(kind),
                         SettingValue::Integer(viewer::ColorToIni(LabelColor(label))));
    Haupt->WriteIniValue(kSection, BoldKey(kind), SettingValue::Boolean(label->font().bold()));
}

void TFarbendialog::PickLabelColor(QLabel* label) {
    // On cancel the label keeps its colour.
    if (const std::optional<QColor> chosen = AskColor(LabelColor(label), this)) {
        SetLabelColor(label, *chosen);
    }
}

void TFarbendialog::ApplyBoldCheck(QLabel* label, QCheckBox* box) {
    SetLabelBold(label, box->isChecked());
}

void TFarbendialog::FormActivate() {
    LoadKindRow("Info", lInfo, fInfo);
    LoadKindRow("Score", lScore, fScore);
    LoadKindRow("Header", lHeader, fHeader);
    LoadKindRow("Body", lBody, fBody);
}

void TFarbendialog::bbOkClick() {
    SaveKindRow("Info", lInfo);
    SaveKindRow("Score", lScore);
    SaveKindRow("Header", lHeader);
    SaveKindRow("Body", lBody);
    // Comes after the saving, so that whoever waits for the dialog finds the new settings already
    // written.
    accept();
}

void TFarbendialog::bbAbbruchClick() {
    reject();
}

void TFarbendialog::showEvent(QShowEvent* event) {
    // Reloading at each show replaces what a cancelled round left in the labels when the same
    // dialog object is used again.
    FormActivate();
    QDialog::showEvent(event);
}
