/*
 * Builds the main window, starts it up, shows the selected news group and saves the settings on
 * closing. The constructor creates the controls and the popup, connects their signals, and then
 * FormCreate reads the INI file, creates the server and fills the group list. Later, signals lead
 * through small handlers that keep fields such as TestDays, GroupHasArticles and m_listGroup in
 * step with the widgets. Idle tells whether a run is under way: while it is false, a close request
 * only asks the run to stop, and leaving the period edit is only noted. A close that goes through
 * collects the settings and writes them together.
 */
#include "app/uHaupt.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "app/application.h"
#include "app/connecting.h"
#include "app/core/serversettings.h"
#include "app/listcolumns.h"
#include "app/resultmodel.h"
#include "app/resultview.h"
#include "app/scorelinesview.h"
#include "app/statusstrip.h"
#include "app/windowanalysis.h"
#include "decode/codepage.h"
#include "news/articledate.h"
#include "news/asciitext.h"
#include "news/scorelines.h"
#include "server/interrupt.h"

// Points to the window from the first statement of its constructor until its destructor; null
// outside that time.
THaupt* Haupt = nullptr;

namespace {

constexpr int kDefaultColumnWidth = 50;
// ReadSettings clamps the stored maximum article length to these two limits, so a stored 500
// becomes 10000.
constexpr std::int32_t kMinArticleLength = 10000;
constexpr std::int32_t kMaxArticleLength = 10000000;
constexpr std::int32_t kMaxTestDays = 99999;
constexpr int kMinPanesHeight = 150;

// Widget texts pass through here because the program's strings are bytes of the local code page.
// Literals therefore write umlauts as single bytes, such as \xE4, and not as UTF-8.
QString Q(std::string_view local) {
    return codepage::ToQString(local);
}

// Scorezeilen shows the server's CR LF text; the widget wants LF.
QString MultiLineText(std::string_view local) {
    QString text = Q(local);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// The period edit's text as a whole decimal number; nullopt when it is not one. Numbers too
// big for 32 bits count as big numbers, not as unreadable ones.
std::optional<std::int32_t> ReadPeriod(std::string_view text) {
    // Blanks around the number and one leading sign are accepted: " +7 " gives 7 and "-5" gives
    // -5, while "3.5", "--5" and a lone "-" give nullopt.
    text = asciitext::Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The test for empty text is needed because all_of is true for an empty range; without it ""
    // or "-" would count as 0.
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    // The cap of 2 to the power of 40 keeps value * 10 far from overflowing 64 bits however many
    // digits follow. It also lies beyond the 32-bit range, so the clamp below turns such a number
    // into INT32_MAX, or INT32_MIN with a minus sign.
    for (char c : text) value = std::min<std::int64_t>(value * 10 + (c - '0'), 1LL << 40);
    if (negative) value = -value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// A panel of the window (named, when a name is given) and its layout; spacing -1 keeps the
// style's.
template <typename Layout>
Layout* NewPanel(QWidget*& panel, QWidget* parent, const char* name, const QMargins& margins,
                 int spacing = -1) {
    // The layout is created with the panel as its parent, which installs it there and gives the
    // panel ownership. The caller gets the layout back and finds the panel in the reference
    // parameter.
    panel = new QWidget(parent);
    if (*name != '\0') panel->setObjectName(QString::fromLatin1(name));
    auto* layout = new Layout(panel);
    layout->setContentsMargins(margins);
    if (spacing >= 0) layout->setSpacing(spacing);
    return layout;
}

}  // namespace

THaupt::THaupt(const appcore::StartOptions& options, QWidget* parent) : QMainWindow(parent) {
    // The order matters: ConnectHandlers dereferences the controls and popup actions, and
    // FormCreate reaches Analysis through ReadSettings and ShowGroupInfo, so all of them must
    // exist by then.
    Haupt = this;
    CreateControls();
    CreatePopup();
    ConnectHandlers();
    Analysis = new app::WindowAnalysis(*this, options.ScoreFile, options.ScoreFiles);
    FormCreate(options);
}

THaupt::~THaupt() {
    // The pointer is cleared only if it still names this window, so that destroying one window
    // does not unset another that has registered since.
    if (Haupt == this) Haupt = nullptr;
}

void THaupt::CreateControls() {
    setObjectName(QStringLiteral("Haupt"));
    // Where a family of the original is missing, the system's font of the same kind stands
    // in; characters a font lacks come from Qt's fallback fonts.
    setFont(app::FontOfKind(QStringLiteral("MS Sans Serif"), 8, QFont::SansSerif));
    setMinimumSize(500, 400);
    setGeometry(191, 103, 534, 427);

    QWidget* central = nullptr;
    auto* mainLayout = NewPanel<QVBoxLayout>(central, this, "", QMargins(), 0);
    setCentralWidget(central);

    Teiler = new QSplitter(Qt::Vertical, central);
    Teiler->setObjectName(QStringLiteral("Teiler"));
    Teiler->setChildrenCollapsible(false);
    mainLayout->addWidget(Teiler, 1);

    auto* topLayout = NewPanel<QVBoxLayout>(PanTop, Teiler, "PanTop", QMargins(), 0);
    Teiler->addWidget(PanTop);

    m_model = new app::ResultModel(this);
    Nachrichten = new app::ResultView(PanTop);
    Nachrichten->setObjectName(QStringLiteral("Nachrichten"));
    // setModel gives the view its selection model. ConnectHandlers connects to that object, so the
    // model has to be in place before it, and setting another model later would leave those
    // connections behind.
    Nachrichten->setModel(m_model);
    Nachrichten->setRootIsDecorated(false);
    Nachrichten->setItemsExpandable(false);
    Nachrichten->setUniformRowHeights(true);
    Nachrichten->setAllColumnsShowFocus(true);
    Nachrichten->setSelectionMode(QAbstractItemView::SingleSelection);
    Nachrichten->setSelectionBehavior(QAbstractItemView::SelectRows);
    Nachrichten->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view's own sorting stays off because a header click goes to NachrichtenColumnClick,
    // which keeps SortCode. This call also turns off clickable sections and the sort arrow, which
    // is why both are switched on again below, after it.
    Nachrichten->setSortingEnabled(false);
    Nachrichten->setContextMenuPolicy(Qt::CustomContextMenu);
    Nachrichten->setFont(app::FontOfKind(QStringLiteral("Arial"), 8, QFont::SansSerif));
    Nachrichten->setAccessibleName(QStringLiteral("Ergebnisliste"));
    // The selection stays visible when the list loses the focus.
    QPalette palette = Nachrichten->palette();
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    Nachrichten->setPalette(palette);
    QHeaderView* header = Nachrichten->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(false);
    // Without this the style's minimum would widen narrow columns, and a small stored width could
    // not be restored.
    header->setMinimumSectionSize(0);
    header->setDefaultSectionSize(kDefaultColumnWidth);
    for (int i = 0; i < app::ResultModel::kColumnCount; ++i)
        header->resizeSection(i, kDefaultColumnWidth);
    Columns = new app::ListColumns(*header);
    topLayout->addWidget(Nachrichten, 1);

    StatusFields = new app::StatusStrip(PanTop);
    // Status and bEinstellungen are the strip's own widgets under a second name, so the strip must
    // be created before anything uses them.
    Status = StatusFields->Score;
    bEinstellungen = StatusFields->SettingsButton;
    topLayout->addWidget(StatusFields);

    auto* bottomLayout = NewPanel<QHBoxLayout>(PanBottom, Teiler, "PanBottom", QMargins(), 0);
    PanBottom->setMinimumHeight(kMinPanesHeight);
    Teiler->addWidget(PanBottom);
    // When the window grows, the list takes the extra height and the panes below keep theirs.
    Teiler->setStretchFactor(0, 1);
    Teiler->setStretchFactor(1, 0);
    // With the height of 427 set above and the initial 192 for the panes, the list starts with
    // 235. ReadSettings sets the sizes again from the stored height.
    Teiler->setSizes({height() - m_panesHeight, m_panesHeight});

    auto* leftLayout = NewPanel<QVBoxLayout>(PanLeft, PanBottom, "PanLeft", QMargins(2, 2, 2, 2));
    Scorezeilen = new QPlainTextEdit(PanLeft);
    Scorezeilen->setObjectName(QStringLiteral("Scorezeilen"));
    Scorezeilen->setReadOnly(true);
    Scorezeilen->setAccessibleName(QStringLiteral("Scorezeilen"));
    Scorezeilen->setLineWrapMode(QPlainTextEdit::NoWrap);
    Scorezeilen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Scorezeilen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Scorezeilen->setFont(app::FontOfKind(QStringLiteral("MS Sans Serif"), 10, QFont::SansSerif));
    new app::ScoreLinesHighlighter(Scorezeilen->document(), Scorezeilen);
    leftLayout->addWidget(Scorezeilen);
    bottomLayout->addWidget(PanLeft, 1);

    auto* rightLayout =
        NewPanel<QVBoxLayout>(PanRight, PanBottom, "PanRight", QMargins(2, 2, 2, 4), 4);
    PanRight->setFixedWidth(205);
    bottomLayout->addWidget(PanRight);

    Gruppen = new QListWidget(PanRight);
    Gruppen->setObjectName(QStringLiteral("Gruppen"));
    Gruppen->setSelectionMode(QAbstractItemView::SingleSelection);
    // The rows must stay in the order of m_groups, because SelectedGroup uses the row number as an
    // index into it.
    Gruppen->setSortingEnabled(false);
    rightLayout->addWidget(Gruppen, 1);

    auto* periodRow = new QHBoxLayout();
    periodRow->setSpacing(4);
    Label2 = new QLabel(Q("&Testzeitraum (Tage, 0 = alles):"), PanRight);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    eTesttage = new QLineEdit(PanRight);
    eTesttage->setObjectName(QStringLiteral("eTesttage"));
    eTesttage->setFixedWidth(49);
    eTesttage->setText(QStringLiteral("0"));
    // The buddy makes the label's accelerator, Alt+T, move the focus into the edit. The mark for
    // it is taken out of the accessible description below, where it would only be noise.
    Label2->setBuddy(eTesttage);
    eTesttage->setAccessibleName(QStringLiteral("Testzeitraum"));
    eTesttage->setAccessibleDescription(Label2->text().remove(QLatin1Char('&')));
    periodRow->addWidget(Label2, 1);
    periodRow->addWidget(eTesttage);
    rightLayout->addLayout(periodRow);

    lInfo = new QLabel(PanRight);
    lInfo->setObjectName(QStringLiteral("lInfo"));
    lInfo->setFixedWidth(201);
    rightLayout->addWidget(lInfo);

    auto* buttons = new QGridLayout();
    buttons->setHorizontalSpacing(8);
    bStart = new QPushButton(Q("&Start"), PanRight);
    bStart->setObjectName(QStringLiteral("bStart"));
    bStart->setFixedSize(89, 25);
    bStart->setEnabled(false);  // until ShowGroupInfo finds articles
    bEnde = new QPushButton(Q("&Ende"), PanRight);
    bEnde->setObjectName(QStringLiteral("bEnde"));
    bEnde->setFixedSize(89, 25);
    bAbbruch = new QPushButton(Q("A&bbruch"), PanRight);
    bAbbruch->setObjectName(QStringLiteral("bAbbruch"));
    bAbbruch->setFixedSize(153, 25);
    bAbbruch->setVisible(false);
    buttons->addWidget(bStart, 0, 0, Qt::AlignLeft);
    buttons->addWidget(bEnde, 0, 1, Qt::AlignRight);
    // The stop button spans both columns of the row that holds bStart and bEnde, so it must be
    // hidden whenever those two are visible.
    buttons->addWidget(bAbbruch, 0, 0, 1, 2, Qt::AlignCenter);
    rightLayout->addLayout(buttons);
}

void THaupt::CreatePopup() {
    NachrichtenPopup = new QMenu(this);
    NachrichtenPopup->setObjectName(QStringLiteral("NachrichtenPopup"));
    // Qt flips the check of a checkable action by itself on a click. The handlers flip the
    // matching field and then call UpdatePopupChecks, so the field decides what the check shows.
    auto addItem = [this](const char* name, std::string_view caption) {
        QAction* action = NachrichtenPopup->addAction(Q(caption));
        action->setObjectName(QString::fromLatin1(name));
        action->setCheckable(true);
        return action;
    };
    PopupRaw = addItem("PopupRaw", "&Raw-Anzeige");
    PopupNum = addItem("PopupNum", "&nummerische Scoresortierung");
    PopupNull = addItem("PopupNull", "&Postings ohne Scoretreffer ausblenden");
}

void THaupt::ConnectHandlers() {
    connect(bStart, &QPushButton::clicked, this, [this] { bStartClick(); });
    connect(bEnde, &QPushButton::clicked, this, [this] { bEndeClick(); });
    connect(bAbbruch, &QPushButton::clicked, this, [this] { bAbbruchClick(); });
    connect(bEinstellungen, &QPushButton::clicked, this, [this] { bEinstellungenClick(); });
    // Fires for changes by mouse, keyboard and code alike. Code that must not reload the group,
    // such as FillGroups, has to block the signals of Gruppen.
    connect(Gruppen, &QListWidget::currentRowChanged, this, [this] { GruppenClick(); });
    connect(Gruppen, &QListWidget::itemDoubleClicked, this, [this] { GruppenDblClick(); });
    // Assistive tools select a row without making it current; the window counts it as a click.
    connect(Gruppen->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                // A change that only deselects carries no new row. Otherwise making the row
                // current leads to GruppenClick through currentRowChanged, and the comparison
                // spares rows that are current already.
                if (selected.indexes().isEmpty()) return;
                int row = selected.indexes().first().row();
                if (row != Gruppen->currentRow()) Gruppen->setCurrentRow(row);
            });
    connect(Nachrichten->header(), &QHeaderView::sectionClicked, this,
            [this](int section) { NachrichtenColumnClick(section); });
    // Whole rows are selected, so the selection holds an index for each column; taking only column
    // 0 reports a row once.
    connect(Nachrichten->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                // A row that loses the selection reports first, the newly selected one last.
                for (const QModelIndex& index : deselected.indexes())
                    if (index.column() == 0) NachrichtenSelectItem(index.row());
                for (const QModelIndex& index : selected.indexes())
                    if (index.column() == 0) NachrichtenSelectItem(index.row());
            });
    connect(Nachrichten, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // For a scrolling view the position of the request is relative to the viewport, not to the
        // widget with its header, so the viewport must do the mapping.
        NachrichtenPopup->popup(Nachrichten->viewport()->mapToGlobal(pos));
    });
    // These use triggered, which setChecked does not emit. With toggled, UpdatePopupChecks would
    // call the handlers again and flip the options back.
    connect(PopupRaw, &QAction::triggered, this, [this] { PopupRawClick(); });
    connect(PopupNum, &QAction::triggered, this, [this] { PopupNumClick(); });
    connect(PopupNull, &QAction::triggered, this, [this] { PopupNullClick(); });
    Nachrichten->DoubleClicked = [this] { NachrichtenDblClick(); };
    // Enter in the period edit applies it, as leaving the edit does.
    connect(eTesttage, &QLineEdit::returnPressed, this, [this] { eTesttageExit(); });
    // The filter lets eventFilter see the focus leaving the edit and the keys pressed in the list.
    eTesttage->installEventFilter(this);
    Nachrichten->installEventFilter(this);
}

void THaupt::FormCreate(const appcore::StartOptions& options) {
    TimeZoneBias = news::TimeZoneBias();
    setWindowTitle(Q("Testen des Brimlet-Scorefiles  -  Version " + GetVersionString()));
    CurrentGroup.clear();
    app::Application::SetTitle("Testen des Brimlet-Scorefiles");
    Idle = true;
    // The file name has to be settled first, since the server settings, the class name and
    // ReadSettings below are read from that file.
    IniFileName = options.IniFileName.empty()
                      ? appcore::DefaultIniFileName(appcore::ExecutablePath())
                      : options.IniFileName;
    ReportIniFileProblem();
    m_startOptions = options;
    // Server settings given with the start options take precedence over those in the INI file.
    m_serverSettings = options.Settings.value_or(appcore::ReadServerSettings(IniFileName));
    ShowServerFields();
    if (!options.CodePageWarning.empty()) ShowError(options.CodePageWarning);
    try {
        // Without "Brimletname", a set "NNTP" means the NNTP class.
        std::string progId =
            !options.ProgId.empty() ? options.ProgId : appcore::ConfiguredProgId(IniFileName);
        // Create comes before ReadSettings: if it throws, m_settingsRead stays false and FormClose
        // leaves the stored settings alone.
        Server = server::NewsServer::Create(progId);
        ReadSettings();
        Gruppen->clear();
        m_groups.clear();
        // False means that the user gave up and Server is null. The window stays usable, with an
        // empty group list, and the message points to the settings dialog.
        if (!ContactServer(progId)) {
            ShowStatusMessage(
                Q("Verbindung zu " + appcore::HostOf(m_serverSettings.nntp) +
                  " abgebrochen: einen Server unter \"Einstellungen\x85\" w\xE4hlen"));
        } else if (Server->NewsGrpCount() == 0) {
            ShowError("Keine Gruppen im Brimlet gefunden");
            m_endsAtStart = true;
            // Marks the window as closed already, so closeEvent accepts at once and FormClose
            // writes nothing.
            m_closed = true;
        } else {
            FillGroups();
            // FillGroups selects a row with signals blocked, so GruppenClick does not run and the
            // group has to be shown here.
            ShowGroupInfo();
        }
    } catch (...) {
        // The window still opens with what was set up so far.
        app::Application::ReportCurrentException();
    }
    // Placed after the try block so that the edit shows the period in force even after a failure.
    // setText also clears the modified flag, so this value does not count as typed.
    eTesttage->setText(QString::number(TestDays));
}

bool THaupt::ContactServer(const std::string& progId) {
    // A news server may take its time-out to answer; a local spool answers at once.
    if (progId != appcore::kNntpProgId) return true;
    try {
        // Only CallStopped is handled here, and it drops the server. Other exceptions pass on to
        // FormCreate, which reports them and leaves Server set.
        app::WhileConnecting(appcore::HostOf(m_serverSettings.nntp), nullptr,
                             [this] { Server->NewsGrpCount(); });
    } catch (const server::CallStopped&) {
        Server.reset();
        return false;
    }
    return true;
}

void THaupt::ReadSettings() {
    // The placement comes first because the splitter sizes below are computed from the window's
    // height.
    RestoreFormPlacement(this, "Hauptfenster");
    m_model->SetRows({});
    QHeaderView* header = Nachrichten->header();
    for (int i = 0; i < app::ResultModel::kColumnCount; ++i) {
        // The default is the column's present width, so a missing key changes nothing; a negative
        // stored width is ignored.
        std::int32_t width = ReadIniValue("Nachrichten", "Spalte" + std::to_string(i),
                                          SettingValue::Integer(header->sectionSize(i)))
                                 .asInt();
        if (width >= 0) header->resizeSection(i, width);
    }
    Columns->Apply(
        ReadIniValue("Nachrichten", "Spaltenfolge", SettingValue::String("")).asString(),
        ReadIniValue("Nachrichten", "Ausgeblendet", SettingValue::String("")).asString());
    // A stored 100 is raised to 150. In a window 427 high the list then gets 277. If the panes are
    // stored higher than the window, the list's share is held at 1 instead of going negative.
    m_panesHeight = std::max(
        kMinPanesHeight,
        ReadIniValue("Hauptfenster", "Teiler", SettingValue::Integer(m_panesHeight)).asInt());
    Teiler->setSizes({std::max(1, height() - m_panesHeight), m_panesHeight});
    // The value is taken as stored; the limits of 0 and 99999 are applied by eTesttageExit to
    // typed periods.
    TestDays = ReadIniValue("Einstellungen", "Zeitraum", SettingValue::Integer(0)).asInt();
    MaxArticleLength = std::clamp(
        ReadIniValue("Einstellungen", "Maximall\xE4nge", SettingValue::Integer(100000)).asInt(),
        kMinArticleLength, kMaxArticleLength);
    RawList = ReadIniValue("Einstellungen", "RawListe", SettingValue::Boolean(false)).asBool();
    NumericScoreSort =
        ReadIniValue("Einstellungen", "ScoreNummerisch", SettingValue::Boolean(false)).asBool();
    HideUnscored =
        ReadIniValue("Einstellungen", "Verstecke0Score", SettingValue::Boolean(false)).asBool();
    UpdatePopupChecks();
    // The sign gives the direction and the amount is the column number counted from 1: without a
    // stored value, -1 sorts the first column descending. Anything outside -10 to 10 becomes 0,
    // for which UpdateSortIndicator shows no arrow.
    SortCode = ReadIniValue("Einstellungen", "Sortierung", SettingValue::Integer(-1)).asInt();
    if (SortCode < -10 || SortCode > 10) SortCode = 0;
    UpdateSortIndicator();
    Analysis->ReadSettings();
    // Set last, so that an exception on the way leaves it false and closing does not overwrite the
    // file with half-read settings.
    m_settingsRead = true;
}

void THaupt::FillGroups() {
    // Adding items and setting the current row would otherwise run GruppenClick and query the
    // server while the list is still being filled.
    const QSignalBlocker blocker(Gruppen);
    std::int32_t count = Server->NewsGrpCount();
    for (std::int32_t i = 0; i < count; ++i) {
        m_groups.push_back(Server->NewsGrpName(i));
        Gruppen->addItem(Q(m_groups.back()));
    }
    std::string wanted =
        ReadIniValue("Einstellungen", "AktuelleGruppe", SettingValue::String("")).asString();
    // The first group is selected when the remembered one is missing from this server. The
    // comparison ignores case, and the first match wins.
    int selected = 0;
    for (std::size_t i = 0; i < m_groups.size(); ++i) {
        if (asciitext::EqualsIgnoringCase(m_groups[i], wanted)) {
            selected = static_cast<int>(i);
            break;
        }
    }
    if (!m_groups.empty()) Gruppen->setCurrentRow(selected);
}

std::string THaupt::SelectedGroup() const {
    // The name comes from m_groups, not from the widget's text, so the server gets back the same
    // bytes it gave. Without a current row the result is empty, which callers test for.
    int row = Gruppen->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= m_groups.size()) return {};
    return m_groups[static_cast<std::size_t>(row)];
}

void THaupt::ShowGroupInfo() {
    // Everything is reset before the server is asked, so a call that throws leaves Start disabled
    // and no score lines of the previous group on screen.
    Scorezeilen->clear();
    GroupHasArticles = false;
    bStart->setEnabled(false);
    if (Gruppen->currentRow() < 0 || !Server) {
        lInfo->clear();
        return;
    }
    std::string group = SelectedGroup();
    const std::string listing = Server->NewsScoreListFor(group);
    m_panListing = scorelines::IsPanListing(listing);
    Scorezeilen->setPlainText(MultiLineText(listing));
    // Analysis gets the listing as the server gave it, with its CR LF, not the converted text of
    // the widget.
    Analysis->GroupShown(group, listing);
    std::string info;
    std::int32_t handle = Server->NewsGrpOpen(group);
    // A negative handle means that the group could not be opened; there is nothing to close then,
    // and Start stays disabled. Otherwise the handle is closed once the count is taken.
    if (handle < 0) {
        info = "Fehler beim Zugriff";
    } else {
        std::int32_t count = Server->NewsArtCount(handle);
        // Gives "1 Nachricht" but "0 Nachrichten" and "5 Nachrichten".
        info = std::to_string(count) + " Nachricht" + (count == 1 ? "" : "en");
        GroupHasArticles = count > 0;
        Server->NewsGrpClose(handle);
    }
    lInfo->setText(Q(info));
    bStart->setEnabled(GroupHasArticles);
}

void THaupt::eTesttageExit() {
    const std::string typed = codepage::FromQString(eTesttage->text());
    const std::optional<std::int32_t> period = ReadPeriod(typed);
    // Unreadable text, the empty edit included, counts as 0. "-5" also becomes 0 but brings no
    // message, as it is a number; "200000" becomes 99999. The edit then shows the value in force.
    TestDays = std::clamp(period.value_or(0), 0, kMaxTestDays);
    eTesttage->setText(QString::number(TestDays));
    const QString message =
        !period ? Q("Testzeitraum \"" + typed + "\" ist keine Zahl: 0 = alle Artikel") : QString();
    // A period typed right replaces the message of a wrong one, and nothing else.
    if (!period || StatusFields->MessageField->text().startsWith(QStringLiteral("Testzeitraum ")))
        ShowStatusMessage(message);
}

void THaupt::ApplyTypedPeriod() {
    // An accelerator or a close request leaves the focus in the edit, so a typed period would
    // not count yet. An untouched edit keeps a stored value as it is (setText clears the flag).
    if (eTesttage->isModified()) eTesttageExit();
}

std::string THaupt::GetVersionString() {
    return appcore::ProgramVersion();
}

void THaupt::UpdatePopupChecks() {
    PopupRaw->setChecked(RawList);
    PopupNum->setChecked(NumericScoreSort);
    PopupNull->setChecked(HideUnscored);
}

void THaupt::bEndeClick() {
    close();
}

void THaupt::bAbbruchClick() {
    // Only raises the flag and returns; the run is not ended here. closeEvent uses the same flag.
    StopRequested = true;
}

void THaupt::GruppenClick() {
    // The old rows go first, so they do not stand under the new group's name while the server is
    // asked, or after it fails.
    DropListOfOtherGroup();
    app::Guarded([this] { ShowGroupInfo(); });
}

void THaupt::DropListOfOtherGroup() {
    // The rows of one group under the name of another would mislead.
    if (m_listGroup.empty() || m_listGroup == SelectedGroup()) return;
    m_model->SetRows({});
    m_listGroup.clear();
    m_statusScore.clear();
    m_statusLines.clear();
    m_partialNote.clear();
    ShowStatus();
    ShowListGroup();
}

void THaupt::ShowListGroup() {
    app::StatusStrip::SetField(StatusFields->GroupField,
                               m_listGroup.empty() ? QString() : Q("Gruppe: " + m_listGroup));
}

void THaupt::ShowStatusMessage(const QString& text) {
    app::StatusStrip::SetField(StatusFields->MessageField, text);
}

void THaupt::closeEvent(QCloseEvent* event) {
    // Reached when the close has been handled before, or when start-up found no groups: the
    // settings are not saved again.
    if (m_closed) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        // As A&bbruch; the window closes when the run has ended.
        StopRequested = true;
        m_closeWhenIdle = true;
        event->ignore();
        return;
    }
    // Set before FormClose, which may show an error box, so that another close request meanwhile
    // does not start a second save.
    m_closed = true;
    FormClose();
    event->accept();
}

void THaupt::FormClose() {
    // Must come before WriteSettings, which stores TestDays; a period typed but not yet applied
    // would be lost.
    ApplyTypedPeriod();
    // After a start-up that failed before the settings were read, writing would replace the
    // user's stored values with defaults.
    if (!m_settingsRead) {
        Server.reset();
        return;
    }
    // Every setting of the close, the other windows' too, reaches the file in one replacement:
    // all or nothing, and at most one box.
    std::vector<appcore::ProfileEntry> writes;
    // The pointer leads to a local vector, so it must be null again before this function ends; the
    // normal path and the catch block both see to that.
    m_closingWrites = &writes;
    try {
        WriteSettings();
        SaveFormPlacement(this, "Hauptfenster");
        // A height of 0 is not taken over; the last known height is stored instead.
        if (const QList<int> sizes = Teiler->sizes(); sizes.size() == 2 && sizes[1] > 0)
            m_panesHeight = sizes[1];
        WriteIniValue("Hauptfenster", "Teiler", SettingValue::Integer(m_panesHeight));
        Server.reset();
        // The widths come from Columns and not from the header, because the header gives 0 as the
        // size of a hidden section.
        for (int i = 0; i < app::ResultModel::kColumnCount; ++i)
            WriteIniValue("Nachrichten", "Spalte" + std::to_string(i),
                          SettingValue::Integer(Columns->Width(i)));
        WriteIniValue("Nachrichten", "Spaltenfolge", SettingValue::String(Columns->OrderText()));
        WriteIniValue("Nachrichten", "Ausgeblendet", SettingValue::String(Columns->HiddenText()));
        // Has to run while m_closingWrites is set, so that the settings of the other windows join
        // the same replacement.
        if (SaveOtherSettingsAtClose) SaveOtherSettingsAtClose();
        m_closingWrites = nullptr;
        appcore::ProfileFile(IniFileName).WriteStrings(writes);
    } catch (...) {
        m_closingWrites = nullptr;
        // Covers an exception thrown before the reset above; resetting an empty pointer does
        // nothing.
        Server.reset();
        // Start-up has told why this file cannot be used; once is enough.
        if (!m_iniProblemShown) app::Application::ReportCurrentException();
    }
}

void THaupt::WriteSettings() {
    // Without a selected group, for example after a connection was given up, the key is not
    // written and the group remembered earlier stays in the file.
    if (std::string group = SelectedGroup(); !group.empty())
        WriteIniValue("Einstellungen", "AktuelleGruppe", SettingValue::String(group));
    WriteIniValue("Einstellungen", "Zeitraum", SettingValue::Integer(TestDays));
    WriteIniValue("Einstellungen", "Sortierung", SettingValue::Integer(SortCode));
    // The key contains a code page byte and must be spelled byte for byte as in ReadSettings, or
    // the stored value would not be found.
    WriteIniValue("Einstellungen", "Maximall\xE4nge", SettingValue::Integer(MaxArticleLength));
    WriteIniValue("Einstellungen", "RawListe", SettingValue::Boolean(RawList));
    WriteIniValue("Einstellungen", "ScoreNummerisch", SettingValue::Boolean(NumericScoreSort));
    WriteIniValue("Einstellungen", "Verstecke0Score", SettingValue::Boolean(HideUnscored));
    Analysis->WriteSettings();
}

bool THaupt::eventFilter(QObject* watched, QEvent* event) {
    if (watched == eTesttage && event->type() == QEvent::FocusOut) {
        auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Another window or a popup taking the focus leaves the edit's focus in place.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            // During a run TestDays is left as it is; the flag records that the edit still has to
            // be applied.
            if (Idle)
                eTesttageExit();
            else
                m_periodEditLeftWhileBusy = true;
        }
    } else if (watched == Nachrichten && event->type() == QEvent::KeyPress) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        int key = keyEvent->key();
        // Shift and the keypad modifier are let through, since Enter on the keypad arrives as
        // Key_Enter; combinations with Ctrl or Alt do not open the article.
        bool plain = !(keyEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space))
            NachrichtenDblClick();
    } else if (watched == Nachrichten->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        NachrichtenDblClick();
    }
    // The event is passed on in each case, so the edit and the list still do their own handling
    // after the steps above.
    return QMainWindow::eventFilter(watched, event);
}
