/*
 * Lets the user edit the server and score-file settings and proves them against a live server
 * before they are stored. Show fills the controls from a ServerSettings and Values reads them
 * back. Both the test button and OK go through Connect, which builds a server from the typed
 * values and demands at least one group. The test drops that server again; OK writes the ini file,
 * keeps the server in m_server and closes, after which the caller fetches it with TakeServer.
 */
#include "app/settingsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <exception>

#include "app/connecting.h"
#include "app/core/profilefile.h"
#include "decode/codepage.h"
#include "news/wholenumber.h"

namespace app {
namespace {

// Converts the program's 8-bit text for Qt, and Local converts it back. Literals with bytes such
// as \xE4 have to pass through here; plain ASCII ones can use QStringLiteral.
QString Q(std::string_view local) {
    return codepage::ToQString(local);
}

std::string Local(const QString& text) {
    return codepage::FromQString(text);
}

// The score-file formats the servers read; the first is the default.
constexpr const char* kScoreFormats[] = {"auto", "brimlet", "slrn"};

// "host[:port]" split; port 0 when none is given.
void SplitAddress(const std::string& address, std::string& host, int& port) {
    host = appcore::HostOf(address);
    port = 0;
    const std::size_t colon = address.rfind(':');
    const std::size_t bracket = address.rfind(']');
    // A last colon inside the brackets belongs to the IPv6 address: "[::1]" ends here with port 0,
    // while in "[::1]:563" the colon follows the bracket and 563 is parsed. An empty address also
    // returns here, before front() is called on it.
    if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) return;
    if (address.front() != '[' && address.find(':') != colon) return;  // bare IPv6
    // Text after the colon that is not a whole number counts as no port.
    port = static_cast<int>(
        news::ParseWholeNumber(std::string_view(address).substr(colon + 1)).value_or(0));
}

// The reverse of SplitAddress: "::1" with 563 gives "[::1]:563", and port 0 adds nothing. Without
// the brackets, "::1:563" would be read back as a bare IPv6 address without a port.
std::string JoinAddress(std::string host, int port) {
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    return port > 0 ? host + ":" + std::to_string(port) : host;
}

QLineEdit* NewEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

// An edit with a "..." button beside it.
QHBoxLayout* WithChooser(QLineEdit* edit, QPushButton*& button, const char* name, QWidget* parent) {
    // The button is handed back through the reference, so the caller's member points to it before
    // the signals are connected.
    button = new QPushButton(QStringLiteral("..."), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(Q("Ausw\xE4hlen"));
    button->setFixedWidth(32);
    // The row has no parent yet; it gets its owner when the caller adds it to a form layout.
    auto* row = new QHBoxLayout();
    row->addWidget(edit, 1);
    row->addWidget(button);
    return row;
}

}  // namespace

SettingsDialog::SettingsDialog(const appcore::ServerSettings& settings, std::string iniFileName,
                               ServerMaker makeServer, LoginStateOf loginState, QWidget* parent)
    : QDialog(parent),
      m_iniFileName(std::move(iniFileName)),
      m_makeServer(std::move(makeServer)),
      m_loginState(std::move(loginState)) {
    // The controls must exist before Show fills them. Show also ends in UpdateLoginLine, which
    // calls m_loginState, so the callbacks are already set in the initialiser list.
    CreateControls();
    Show(settings);
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::CreateControls() {
    setObjectName(QStringLiteral("Einstellungen"));
    setWindowTitle(QStringLiteral("Einstellungen"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    auto* serverBox = new QGroupBox(QStringLiteral("Server"), this);
    auto* serverForm = new QFormLayout(serverBox);
    rSpool = new QRadioButton(QStringLiteral("&Lokaler Spool"), serverBox);
    rSpool->setObjectName(QStringLiteral("rSpool"));
    eSpool = NewEdit(serverBox, "eSpool");
    eSpool->setAccessibleName(QStringLiteral("Spool-Ordner"));
    serverForm->addRow(rSpool, WithChooser(eSpool, bSpool, "bSpool", serverBox));

    // Both radio buttons have serverBox as parent, which makes Qt treat them as exclusive; with
    // different parents both could be checked at once.
    rNntp = new QRadioButton(QStringLiteral("&NNTP-Server"), serverBox);
    rNntp->setObjectName(QStringLiteral("rNntp"));
    eHost = NewEdit(serverBox, "eHost");
    eHost->setAccessibleName(QStringLiteral("Host"));
    ePort = new QSpinBox(serverBox);
    ePort->setObjectName(QStringLiteral("ePort"));
    ePort->setRange(0, 65535);
    // The special text stands for the minimum of the range, so port 0 appears as "Standard", and
    // JoinAddress then leaves the port out.
    ePort->setSpecialValueText(QStringLiteral("Standard"));
    ePort->setAccessibleName(QStringLiteral("Port"));
    auto* hostRow = new QHBoxLayout();
    hostRow->addWidget(eHost, 1);
    hostRow->addWidget(new QLabel(QStringLiteral("Port:"), serverBox));
    hostRow->addWidget(ePort);
    serverForm->addRow(rNntp, hostRow);

    eGruppen = NewEdit(serverBox, "eGruppen");
    eGruppen->setPlaceholderText(QStringLiteral("alle, z. B. de.*,!de.alt.*"));
    serverForm->addRow(QStringLiteral("&Gruppen:"), eGruppen);
    eTimeout = new QSpinBox(serverBox);
    eTimeout->setObjectName(QStringLiteral("eTimeout"));
    eTimeout->setRange(1, 86400);
    eTimeout->setSuffix(QStringLiteral(" s"));
    serverForm->addRow(QStringLiteral("&Zeitlimit:"), eTimeout);
    cKlartext = new QCheckBox(Q("Anmeldung ohne TLS &erlauben"), serverBox);
    cKlartext->setObjectName(QStringLiteral("cKlartext"));
    serverForm->addRow(QString(), cKlartext);
    lLogin = new QLabel(serverBox);
    lLogin->setObjectName(QStringLiteral("lLogin"));
    lLogin->setTextFormat(Qt::PlainText);
    lLogin->setWordWrap(true);
    serverForm->addRow(QStringLiteral("Anmeldung:"), lLogin);
    layout->addWidget(serverBox);

    auto* scoreBox = new QGroupBox(QStringLiteral("Scorefile"), this);
    auto* scoreForm = new QFormLayout(scoreBox);
    eScorefile = NewEdit(scoreBox, "eScorefile");
    auto* scoreRow = WithChooser(eScorefile, bScorefile, "bScorefile", scoreBox);
    auto* scoreLabel = new QLabel(QStringLiteral("&Datei:"), scoreBox);
    // The field of this row is a layout, for which QFormLayout sets no buddy; without this line
    // the label's shortcut would not reach the edit.
    scoreLabel->setBuddy(eScorefile);
    scoreForm->addRow(scoreLabel, scoreRow);
    cScoreformat = new QComboBox(scoreBox);
    cScoreformat->setObjectName(QStringLiteral("cScoreformat"));
    for (const char* format : kScoreFormats) cScoreformat->addItem(QString::fromLatin1(format));
    scoreForm->addRow(QStringLiteral("Score&format:"), cScoreformat);
    layout->addWidget(scoreBox);

    lMeldung = new QLabel(this);
    lMeldung->setObjectName(QStringLiteral("lMeldung"));
    // Messages can carry exception texts and typed patterns; as plain text, their special
    // characters are shown and not taken for markup.
    lMeldung->setTextFormat(Qt::PlainText);
    lMeldung->setWordWrap(true);
    lMeldung->setAccessibleName(QStringLiteral("Meldung"));
    layout->addWidget(lMeldung);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    bOk = buttons->button(QDialogButtonBox::Ok);
    bOk->setObjectName(QStringLiteral("bOk"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    // A button with ActionRole triggers neither accepted nor rejected, so the dialog stays open
    // after a test.
    bTesten =
        buttons->addButton(QStringLiteral("Verbindung &testen"), QDialogButtonBox::ActionRole);
    bTesten->setObjectName(QStringLiteral("bTesten"));
    layout->addWidget(buttons);

    // accept is virtual, so this connection reaches the override below, which connects and saves
    // before it closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(bTesten, &QPushButton::clicked, this, [this] { TestConnection(); });
    // One connection covers both directions: checking rNntp unchecks rSpool, which toggles it too.
    connect(rSpool, &QRadioButton::toggled, this, [this] { UpdateServerKind(); });
    // editingFinished comes on Enter or when the focus leaves, so the login state is not looked up
    // for every half-typed host.
    connect(eHost, &QLineEdit::editingFinished, this, [this] { UpdateLoginLine(); });
    connect(bSpool, &QPushButton::clicked, this, [this] {
        const QString folder =
            QFileDialog::getExistingDirectory(this, QStringLiteral("Spool-Ordner"), eSpool->text());
        // A cancelled file dialog returns an empty string; the typed path then stays.
        if (!folder.isEmpty()) eSpool->setText(folder);
    });
    connect(bScorefile, &QPushButton::clicked, this, [this] {
        const QString file =
            QFileDialog::getOpenFileName(this, QStringLiteral("Scorefile"), eScorefile->text());
        if (!file.isEmpty()) eScorefile->setText(file);
    });
}

void SettingsDialog::Show(const appcore::ServerSettings& settings) {
    const bool nntp = settings.progId == appcore::kNntpProgId;
    rSpool->setChecked(!nntp);
    rNntp->setChecked(nntp);
    eSpool->setText(Q(settings.spool));
    std::string host;
    int port = 0;
    SplitAddress(settings.nntp, host, port);
    eHost->setText(Q(host));
    ePort->setValue(port);
    eGruppen->setText(Q(settings.groups));
    // A timeout of zero or less is shown as 30 seconds, as the spin box starts at 1.
    eTimeout->setValue(settings.timeout > 0 ? settings.timeout : 30);
    cKlartext->setChecked(settings.allowPlainLogin);
    eScorefile->setText(Q(settings.scoreFile));
    // MatchFixedString ignores case, so "SLRN" selects "slrn", and Values then returns the
    // spelling of the list.
    int format = cScoreformat->findText(Q(settings.scoreFormat), Qt::MatchFixedString);
    if (format < 0) {
        // A format this dialog does not offer stays as it is.
        cScoreformat->addItem(Q(settings.scoreFormat));
        format = cScoreformat->count() - 1;
    }
    cScoreformat->setCurrentIndex(format);
    // Needed although toggled is connected: for an NNTP profile a new dialog's rSpool is unchecked
    // from the start and sends no signal. Setting the host by code does not send editingFinished
    // either.
    UpdateServerKind();
}

// Only enables and disables; the texts of the other kind stay, so switching back and forth loses
// nothing and Values still returns them.
void SettingsDialog::UpdateServerKind() {
    const bool nntp = rNntp->isChecked();
    eSpool->setEnabled(!nntp);
    bSpool->setEnabled(!nntp);
    for (QWidget* control :
         std::initializer_list<QWidget*>{eHost, ePort, eGruppen, eTimeout, cKlartext, lLogin})
        control->setEnabled(nntp);
    UpdateLoginLine();
}

void SettingsDialog::UpdateLoginLine() {
    const std::string host = Local(eHost->text().trimmed());
    // The callback may be unset, and without a host there is nothing to ask it about; the line is
    // then empty.
    const bool shown = m_loginState && rNntp->isChecked() && !host.empty();
    lLogin->setText(shown ? Q(m_loginState(host)) : QString());
}

appcore::ServerSettings SettingsDialog::Values() const {
    appcore::ServerSettings settings;
    settings.progId = rNntp->isChecked() ? appcore::kNntpProgId : appcore::kSpoolProgId;
    settings.spool = Local(eSpool->text().trimmed());
    settings.scoreFile = Local(eScorefile->text().trimmed());
    settings.scoreFormat = Local(cScoreformat->currentText());
    const std::string host = Local(eHost->text().trimmed());
    // An empty host gives an empty address even when a port is set; Connect relies on this to
    // notice the missing host.
    settings.nntp = host.empty() ? std::string() : JoinAddress(host, ePort->value());
    settings.groups = Local(eGruppen->text().trimmed());
    settings.timeout = eTimeout->value();
    settings.allowPlainLogin = cKlartext->isChecked();
    return settings;
}

void SettingsDialog::ShowMessage(const std::string& text, bool error) {
    lMeldung->setText(Q(text));
    // The kind of message is kept as a dynamic property of the label, where code or a style sheet
    // can read it.
    lMeldung->setProperty("error", error);
}

// Returns a server only when it lists groups; otherwise it shows the reason and returns null. The
// count goes to groups, which is zero after an early return or an exception.
std::unique_ptr<server::NewsServer> SettingsDialog::Connect(std::int32_t& groups) {
    groups = 0;
    const appcore::ServerSettings settings = Values();
    if (settings.progId == appcore::kNntpProgId && settings.nntp.empty()) {
        ShowMessage("Kein NNTP-Server angegeben: den Host eintragen", true);
        return nullptr;
    }
    ShowMessage(settings.progId == appcore::kNntpProgId
                    ? "Verbinde mit " + appcore::HostOf(settings.nntp) + " ..."
                    : std::string("Lese den Spool ..."),
                false);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    std::unique_ptr<server::NewsServer> server;
    std::string failure;
    try {
        // Without a maker the server is created from the progId alone. A maker must not return
        // null, as the result is used at once.
        server =
            m_makeServer ? m_makeServer(settings) : server::NewsServer::Create(settings.progId);
        // Asking for the count inside the try lets a failure here be reported just like one while
        // creating the server.
        groups = server->NewsGrpCount();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Placed after the catch so that success and failure both take back the wait cursor; Qt stacks
    // override cursors, and each one set needs its own restore.
    QGuiApplication::restoreOverrideCursor();
    if (!failure.empty()) {
        ShowMessage(failure, true);
        return nullptr;
    }
    // A server that answers without groups counts as a failure. A group pattern, if set, is named
    // in the message, since it may be what excludes them all.
    if (groups == 0) {
        ShowMessage("Der Server nennt keine Gruppen" +
                        (settings.groups.empty() ? std::string()
                                                 : " zum Muster \"" + settings.groups + "\""),
                    true);
        return nullptr;
    }
    return server;
}

bool SettingsDialog::TestConnection() {
    std::int32_t groups = 0;
    // The returned server is a temporary and is destroyed at the end of this condition; a test
    // stores nothing.
    if (!Connect(groups)) return false;
    ShowMessage(
        "Verbindung gelungen: " + std::to_string(groups) + (groups == 1 ? " Gruppe" : " Gruppen"),
        false);
    return true;
}

// The order matters: connect, write, hand over, close. If connecting or writing fails, the dialog
// stays open with the reason shown, and m_server is left as it was.
void SettingsDialog::accept() {
    std::int32_t groups = 0;
    std::unique_ptr<server::NewsServer> server = Connect(groups);
    if (!server) return;
    try {
        appcore::ProfileFile(m_iniFileName)
            .WriteStrings(appcore::ServerSettingEntries(Values(), m_iniFileName));
    } catch (const std::exception& e) {
        ShowMessage(e.what(), true);
        return;
    }
    // Reached only after the settings were written, so the caller never gets a server whose
    // settings failed to be saved.
    m_server = std::move(server);
    QDialog::accept();
}

// Moves the server out, so a second call returns null. A server not taken is destroyed with the
// dialog.
std::unique_ptr<server::NewsServer> SettingsDialog::TakeServer() {
    return std::move(m_server);
}

}  // namespace app
