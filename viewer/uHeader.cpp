#include "viewer/uHeader.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/application.h"
#include "app/uHaupt.h"
#include "decode/codepage.h"
#include "viewer/core/articletext.h"
#include "viewer/core/formatarticle.h"
#include "viewer/uFarben.h"

THeaderinfo* Headerinfo = nullptr;

namespace {

constexpr std::string_view kSettings = "Einstellungen";
constexpr std::string_view kPlacement = "Infofenster";
constexpr std::string_view kRawKey = "RawNachricht";
constexpr std::string_view kWrapKey = "Zeilenumbruch";
constexpr std::string_view kFontNameKey = "Zeichensatz";
constexpr std::string_view kFontSizeKey = "Zeichenh\xF6he";
constexpr std::string_view kItalicKey = "ZeichenKursiv";
constexpr std::string_view kDefaultFontName = "Courier New";
constexpr std::int32_t kDefaultFontSize = 12;
// Sizes outside this range come from a damaged INI file; the default takes their place.
constexpr std::int32_t kLargestFontSize = 1000;

constexpr std::int32_t kSmallestArticleLimit = 10000;
constexpr std::int32_t kLargestArticleLimit = 10000000;

THeaderinfo::FontPicker& PickerHook() {
    static THeaderinfo::FontPicker hook;
    return hook;
}

// The style of the family with that slant whose weight is nearest to the given one.
std::optional<QString> StyleLike(const QString& family, bool italic, int weight) {
    std::optional<QString> best;
    int bestDistance = 0;
    for (const QString& style : QFontDatabase::styles(family)) {
        // QFontDatabase::italic() does not count oblique styles; the font does.
        if (QFontDatabase::font(family, style, 12).italic() != italic) continue;
        const int distance = std::abs(QFontDatabase::weight(family, style) - weight);
        if (!best || distance < bestDistance) {
            best = style;
            bestDistance = distance;
        }
    }
    return best;
}

// Keeps the text upright (or italic) when the user picks another family: the dialog would
// take that family's first style, which may be an oblique one.
void KeepSlantAcrossFamilies(QFontDialog& dialog) {
    auto last = std::make_shared<QFont>(dialog.currentFont());
    QObject::connect(
        &dialog, &QFontDialog::currentFontChanged, &dialog, [&dialog, last](const QFont& font) {
            const QFont before = *last;
            *last = font;
            if (font.family() == before.family() || font.italic() == before.italic()) return;
            const std::optional<QString> style =
                StyleLike(font.family(), before.italic(), before.weight());
            if (!style) return;
            // After the dialog has finished its own reaction to the click.
            QTimer::singleShot(
                0, &dialog,
                [&dialog, family = font.family(), size = font.pointSize(), style = *style] {
                    if (dialog.currentFont().family() == family)
                        dialog.setCurrentFont(QFontDatabase::font(family, style, size));
                });
        });
}

// The system's font dialog, Qt's own so that it speaks the program's language; its effects
// (underline, strike-out) are hidden because the window keeps none of them.
std::optional<QFont> AskFont(const QFont& initial, QWidget* parent) {
    if (PickerHook()) return PickerHook()(initial, parent);
    QFontDialog dialog(parent);
    dialog.setOptions(QFontDialog::MonospacedFonts | QFontDialog::ScalableFonts |
                      QFontDialog::DontUseNativeDialog);
    dialog.setCurrentFont(initial);
    KeepSlantAcrossFamilies(dialog);
    for (QCheckBox* effect : dialog.findChildren<QCheckBox*>()) {
        auto* group = qobject_cast<QGroupBox*>(effect->parentWidget());
        if (!group) continue;
        // Its place stays, or the sample beside it would shrink to nothing.
        QSizePolicy policy = group->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        group->setSizePolicy(policy);
        group->hide();
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.selectedFont();
}

// The font as the text area really shows it. The stored family may not exist here (Courier
// New on Linux) and the dialog lists only existing ones; without the real family and style
// name the dialog would preselect its first style, which may be an oblique one.
QFont ShownFont(const QFont& font) {
    const QFontInfo shown(font);
    QFont offered(shown.family());
    offered.setStyleName(shown.styleName());
    offered.setPointSize(font.pointSize() > 0 ? font.pointSize() : shown.pointSize());
    offered.setItalic(shown.italic());
    return offered;
}

// The font of the text area after the dialog: family, size and italic of the chosen one and
// nothing else. A font from the dialog names its style, and a style name overrides the
// weight, so the colour settings' bold would no longer show. OK without a change keeps the
// font as it was, its stored family name included.
QFont ChosenFont(const QFont& current, const QFont& offered, const QFont& chosen) {
    const int size = chosen.pointSize() > 0 ? chosen.pointSize() : offered.pointSize();
    if (chosen.family() == offered.family() && size == offered.pointSize() &&
        chosen.italic() == offered.italic())
        return current;
    QFont font = current;
    font.setFamily(chosen.family());
    font.setPointSize(size);
    font.setItalic(chosen.italic());
    return font;
}

// The hourglass for the whole program while the object lives.
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

server::NewsServer& RequireServer() {
    if (!Haupt || !Haupt->Server) {
        throw std::runtime_error("Keine Verbindung zum News-Server");
    }
    return *Haupt->Server;
}

std::size_t ArticleLimit() {
    return static_cast<std::size_t>(
        std::clamp(Haupt->MaxArticleLength, kSmallestArticleLimit, kLargestArticleLimit));
}

bool ReadBool(std::string_view key, bool def) {
    return Haupt->ReadIniValue(kSettings, key, SettingValue::Boolean(def)).asBool();
}

// Sends the close after a failed fetch; the fetch's error is the one that gets reported.
void CloseAfterFailure(server::NewsServer& server, std::int32_t& handle) noexcept {
    try {
        server.NewsGrpClose(handle);
    } catch (...) {
    }
}

}  // namespace

THeaderinfo::THeaderinfo(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("Headerinfo"));
    setWindowTitle(codepage::ToQString("Nachricht"));
    setModal(true);
    setMinimumSize(300, 200);
    resize(554, 368);
    move(200, 122);
    CreateControls();
    CreatePopup();
    CreateWorkItems();
    Headerinfo = this;
    FormCreate();
    Haupt->ShowArticleHandler = [this](const appcore::ResultRow& row) { ShowArticle(row); };
    // Nothing changes them after the main window has closed: they go with its settings, in
    // one replacement of the INI file.
    Haupt->SaveOtherSettingsAtClose = [this] {
        m_settingsSaved = true;
        FormDestroy();
    };
}

THeaderinfo::~THeaderinfo() {
    if (Haupt) {
        Haupt->ShowArticleHandler = nullptr;
        Haupt->SaveOtherSettingsAtClose = nullptr;
        // Settings are written at program end; a refused write must not abort the shut-down.
        try {
            if (!m_settingsSaved) FormDestroy();
        } catch (const std::exception& error) {
            app::Application::ReportException(error);
        }
    }
    if (Headerinfo == this) Headerinfo = nullptr;
}

void THeaderinfo::SetFontPickerHook(FontPicker hook) {
    PickerHook() = std::move(hook);
}

void THeaderinfo::CreateControls() {
    Infos = new QTextEdit(this);
    Infos->setObjectName(QStringLiteral("Infos"));
    Infos->setReadOnly(true);
    Infos->setUndoRedoEnabled(false);
    Infos->setAcceptRichText(false);
    Infos->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Infos->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Infos->setFocusPolicy(Qt::ClickFocus);
    Infos->setContextMenuPolicy(Qt::CustomContextMenu);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::NoFrame);
    Panel1->setFixedHeight(41);
    Panel2 = new QFrame(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameStyle(QFrame::NoFrame);
    Panel2->setFixedWidth(89);
    Button1 = new QPushButton(codepage::ToQString("&Schlie\xDF"
                                                  "en"),
                              Panel2);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(8, 8, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    auto* panelLayout = new QHBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addStretch(1);
    panelLayout->addWidget(Panel2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Infos, 1);
    layout->addWidget(Panel1);
}

void THeaderinfo::CreatePopup() {
    MessagePopup = new QMenu(this);
    MessagePopup->setObjectName(QStringLiteral("MessagePopup"));
    PopupRaw = MessagePopup->addAction(codepage::ToQString("Raw-Anzeige"));
    PopupRaw->setObjectName(QStringLiteral("PopupRaw"));
    PopupRaw->setCheckable(true);
    PopupWrap = MessagePopup->addAction(codepage::ToQString("Zeilenumbruch"));
    PopupWrap->setObjectName(QStringLiteral("PopupWrap"));
    PopupWrap->setCheckable(true);
    Farbe1 = MessagePopup->addAction(codepage::ToQString("Farbeinstellung..."));
    Farbe1->setObjectName(QStringLiteral("Farbe1"));
    Schriftart1 = MessagePopup->addAction(codepage::ToQString("Schriftart..."));
    Schriftart1->setObjectName(QStringLiteral("Schriftart1"));

    connect(PopupRaw, &QAction::triggered, this, [this] { PopupRawClick(); });
    connect(PopupWrap, &QAction::triggered, this, [this] { PopupWrapClick(); });
    connect(Farbe1, &QAction::triggered, this, [this] { Farbe1Click(); });
    connect(Schriftart1, &QAction::triggered, this, [this] { Schriftart1Click(); });
    connect(Infos, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { MessagePopup->exec(Infos->viewport()->mapToGlobal(pos)); });
    // The text is no tab stop, so the menu key and Shift+F10 open its menu from anywhere in
    // the window: without them the keyboard could not reach the font and colour settings.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this,
                [this] { MessagePopup->exec(Infos->viewport()->mapToGlobal(QPoint(8, 8))); });
    }
}

void THeaderinfo::FormCreate() {
    Haupt->RestoreFormPlacement(this, kPlacement);
    ShowRaw = ReadBool(kRawKey, true);
    WrapLines = ReadBool(kWrapKey, false);
    ApplyWrap();

    QFont font = Infos->font();
    font.setStyleHint(QFont::TypeWriter);
    font.setFamily(
        codepage::ToQString(Haupt
                                ->ReadIniValue(kSettings, kFontNameKey,
                                               SettingValue::String(std::string(kDefaultFontName)))
                                .asString()));
    std::int32_t size =
        Haupt->ReadIniValue(kSettings, kFontSizeKey, SettingValue::Integer(kDefaultFontSize))
            .asInt();
    if (size < 1 || size > kLargestFontSize) size = kDefaultFontSize;
    font.setPointSize(size);
    font.setItalic(ReadBool(kItalicKey, false));
    Infos->setFont(font);
    UpdateMenuChecks();
}

void THeaderinfo::FormDestroy() {
    Haupt->SaveFormPlacement(this, kPlacement);
    const QFont font = Infos->font();
    Haupt->WriteIniValue(kSettings, kRawKey, SettingValue::Boolean(ShowRaw));
    Haupt->WriteIniValue(kSettings, kWrapKey, SettingValue::Boolean(WrapLines));
    Haupt->WriteIniValue(kSettings, kFontNameKey,
                         SettingValue::String(codepage::FromQString(font.family())));
    // A font given in pixels has no point size; the default stands in for it.
    const std::int32_t size = font.pointSize() > 0 ? font.pointSize() : kDefaultFontSize;
    Haupt->WriteIniValue(kSettings, kFontSizeKey, SettingValue::Integer(size));
    Haupt->WriteIniValue(kSettings, kItalicKey, SettingValue::Boolean(font.italic()));
}

void THeaderinfo::ApplyWrap() {
    Infos->setLineWrapMode(WrapLines ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
}

void THeaderinfo::UpdateMenuChecks() {
    PopupRaw->setChecked(ShowRaw);
    PopupWrap->setChecked(WrapLines);
}

void THeaderinfo::ShowArticle(const appcore::ResultRow& row) {
    if (!row.rowData) {
        QApplication::beep();
        return;
    }
    CurrentItem = &row;
    // The row belongs to the result list, which may change once the window is closed.
    struct ForgetRow {
        const appcore::ResultRow*& item;
        ~ForgetRow() { item = nullptr; }
    } forget{CurrentItem};
    RenderArticle();
    exec();
}

viewercore::ShownText THeaderinfo::FetchShownText() const {
    const std::size_t maxLength = ArticleLimit();
    std::string_view rowText = *CurrentItem->rowData;
    if (!rowText.empty()) rowText.remove_prefix(1);  // the hit flag
    viewercore::RowLocation location = viewercore::ParseRowLocation(rowText);

    server::NewsServer& server = RequireServer();
    std::int32_t handle = server.NewsGrpOpen(location.group);
    if (handle < 0) return viewercore::ComposeGroupErrorText(rowText, location.group, maxLength);

    viewercore::FormattedArticle article;
    try {
        article.text = server.NewsArtText(handle, location.articleNumber);
        if (!ShowRaw) article = viewercore::FormatArticleParts(article.text);
    } catch (...) {
        CloseAfterFailure(server, handle);
        throw;
    }
    server.NewsGrpClose(handle);
    return viewercore::ComposeArticleText(rowText, article.text, maxLength, article.partHeaders);
}

void THeaderinfo::RenderArticle() {
    if (!CurrentItem || !CurrentItem->rowData) return;
    const WaitCursor wait;
    // The whole text is built first, so a failing server call leaves Infos untouched.
    const viewercore::ShownText shown = FetchShownText();
    ShowDocument(BuildDocument(shown));
    Infos->setTextCursor(QTextCursor(Infos->document()));
    Infos->horizontalScrollBar()->setValue(0);
    Infos->verticalScrollBar()->setValue(0);
}

std::unique_ptr<QTextDocument> THeaderinfo::BuildDocument(
    const viewercore::ShownText& shown) const {
    // Filled and coloured before Infos shows it: a document that is laid out would be laid
    // out again by every colour change, which costs seconds for a long article.
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(Infos->font());
    document->setPlainText(codepage::ToQString(viewercore::JoinCrLf(shown.text)));
    ColourSections(*document, shown);
    return document;
}

void THeaderinfo::ShowDocument(std::unique_ptr<QTextDocument> document) {
    QTextDocument* previous = m_document;
    document->setParent(Infos);
    m_document = document.release();
    Infos->setDocument(m_document);
    if (previous) {
        // Infos has let go of it. (Its very first document the text area deletes itself.)
        previous->setParent(nullptr);
        const std::unique_ptr<QTextDocument> retired(previous);
    }
}

void THeaderinfo::ColourSections(QTextDocument& document,
                                 const viewercore::ShownText& shown) const {
    const viewercore::KindRanges ranges = viewercore::FindKindRanges(shown.text);
    const viewercore::LineBreakMap map(shown.text);
    const QColor plainColor = Infos->palette().color(QPalette::Text);
    QTextCursor cursor(&document);
    const auto colour = [&](const viewercore::TextRange& range, std::string_view kind) {
        if (range.empty()) return;
        cursor.setPosition(static_cast<int>(map.DocumentPosition(range.begin)));
        cursor.setPosition(static_cast<int>(map.DocumentPosition(range.end)),
                           QTextCursor::KeepAnchor);
        ApplyKindStyle(cursor, kind, plainColor);
    };
    colour(ranges.info, "Info");
    colour(ranges.score, "Score");
    colour(ranges.header, "Header");
    colour(ranges.body, "Body");
    // The header lines of MIME parts, inside the body.
    for (const viewercore::TextRange& range : shown.partHeaders) colour(range, "Header");
}

void THeaderinfo::Button1Click() {
    accept();
}

void THeaderinfo::PopupRawClick() {
    ShowRaw = !ShowRaw;
    UpdateMenuChecks();
    RenderArticle();
}

void THeaderinfo::PopupWrapClick() {
    WrapLines = !WrapLines;
    ApplyWrap();
    UpdateMenuChecks();
}

void THeaderinfo::Farbe1Click() {
    if (Farbendialog && Farbendialog->exec() == QDialog::Accepted) RenderArticle();
}

void THeaderinfo::Schriftart1Click() {
    const QFont offered = ShownFont(Infos->font());
    if (const std::optional<QFont> chosen = AskFont(offered, this)) {
        Infos->setFont(ChosenFont(Infos->font(), offered, *chosen));
        RenderArticle();
    }
}
