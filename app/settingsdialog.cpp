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
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <exception>

#include "app/connecting.h"
#include "app/core/profilefile.h"
#include "app/core/startup.h"
#include "app/scorelinesview.h"
#include "decode/codepage.h"
#include "news/wholenumber.h"

namespace app {
namespace {

QString Q(std::string_view local) {
    return codepage::ToQString(local);
}

std::string Local(const QString& text) {
    return codepage::FromQString(text);
}

// "host[:port]" split; port 0 when none is given.
void SplitAddress(const std::string& address, std::string& host, int& port) {
    host = appcore::HostOf(address);
    port = 0;
    const std::size_t colon = address.rfind(':');
    const std::size_t bracket = address.rfind(']');
    if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) return;
    if (address.front() != '[' && address.find(':') != colon) return;  // bare IPv6
    port = static_cast<int>(
        news::ParseWholeNumber(std::string_view(address).substr(colon + 1)).value_or(0));
}

std::string JoinAddress(std::string host, int port) {
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    return port > 0 ? host + ":" + std::to_string(port) : host;
}

QLineEdit* NewEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

// A path edit wide enough for a usual path, so that its start is seen.
QLineEdit* NewPathEdit(QWidget* parent, const char* name) {
    QLineEdit* edit = NewEdit(parent, name);
    edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 48);
    return edit;
}

QComboBox* NewChoice(QWidget* parent, const char* name, const std::vector<std::string>& choices) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    for (const std::string& choice : choices) box->addItem(Q(choice));
    return box;
}

// Selects value; a value the box does not offer is added, so that it stays as it is.
void ShowChoice(QComboBox* box, const std::string& value) {
    int index = box->findText(Q(value), Qt::MatchFixedString);
    if (index < 0) {
        box->addItem(Q(value));
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

std::string LocaleCodePageName() {
    return std::string(codepage::CodePageName(appcore::LocaleCodePage()));
}

// An edit with a "..." button beside it.
QHBoxLayout* WithChooser(QLineEdit* edit, QPushButton*& button, const char* name, QWidget* parent) {
    button = new QPushButton(QStringLiteral("..."), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(Q("Ausw\xE4hlen"));
    button->setFixedWidth(32);
    auto* row = new QHBoxLayout();
    row->addWidget(edit, 1);
    row->addWidget(button);
    return row;
}

}  // namespace

SettingsDialog::SettingsDialog(const appcore::ServerSettings& settings,
                               const appcore::SettingChoices& choices, std::string iniFileName,
                               ServerMaker makeServer, LoginStateOf loginState, QWidget* parent)
    : QDialog(parent),
      m_iniFileName(std::move(iniFileName)),
      m_makeServer(std::move(makeServer)),
      m_loginState(std::move(loginState)) {
    CreateControls(choices);
    Show(settings);
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::CreateControls(const appcore::SettingChoices& choices) {
    setObjectName(QStringLiteral("Einstellungen"));
    setWindowTitle(QStringLiteral("Einstellungen"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    auto* serverBox = new QGroupBox(QStringLiteral("Server"), this);
    auto* serverForm = new QFormLayout(serverBox);
    rSpool = new QRadioButton(QStringLiteral("&Lokaler Spool"), serverBox);
    rSpool->setObjectName(QStringLiteral("rSpool"));
    eSpool = NewPathEdit(serverBox, "eSpool");
    eSpool->setAccessibleName(QStringLiteral("Spool-Ordner"));
    serverForm->addRow(rSpool, WithChooser(eSpool, bSpool, "bSpool", serverBox));

    rNntp = new QRadioButton(QStringLiteral("&NNTP-Server"), serverBox);
    rNntp->setObjectName(QStringLiteral("rNntp"));
    eHost = NewEdit(serverBox, "eHost");
    eHost->setAccessibleName(QStringLiteral("Host"));
    ePort = new QSpinBox(serverBox);
    ePort->setObjectName(QStringLiteral("ePort"));
    ePort->setRange(0, 65535);
    ePort->setSpecialValueText(QStringLiteral("Standard"));
    ePort->setAccessibleName(QStringLiteral("Port"));
    auto* hostRow = new QHBoxLayout();
    hostRow->addWidget(eHost, 1);
    hostRow->addWidget(new QLabel(QStringLiteral("Port:"), serverBox));
    hostRow->addWidget(ePort);
    serverForm->addRow(rNntp, hostRow);
    cTls = NewChoice(serverBox, "cTls", choices.tls);
    cTls->setToolTip(
        Q("auto: STARTTLS, wo der Server es anbietet; aus: ohne Verschl\xFCsselung; "
          "starttls: STARTTLS verlangt; tls: TLS vom ersten Byte an (Port 563)"));
    serverForm->addRow(QStringLiteral("TL&S:"), cTls);

    eGruppen = NewEdit(serverBox, "eGruppen");
    eGruppen->setPlaceholderText(QStringLiteral("alle, z. B. de.*,!de.alt.*"));
    serverForm->addRow(QStringLiteral("&Gruppen:"), eGruppen);
    eTimeout = new QSpinBox(serverBox);
    eTimeout->setObjectName(QStringLiteral("eTimeout"));
    eTimeout->setRange(1, 86400);
    eTimeout->setSuffix(QStringLiteral(" s"));
    serverForm->addRow(QStringLiteral("&Zeitlimit:"), eTimeout);
    cKompression = NewChoice(serverBox, "cKompression", choices.compression);
    cKompression->setToolTip(
        Q("auto: komprimiert, wo der Server es anbietet und nicht lokal l\xE4uft; 0: nie; 1: "
          "wo der Server es anbietet"));
    serverForm->addRow(QStringLiteral("&Kompression:"), cKompression);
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
    eScorefile = NewPathEdit(scoreBox, "eScorefile");
    auto* scoreRow = WithChooser(eScorefile, bScorefile, "bScorefile", scoreBox);
    auto* scoreLabel = new QLabel(QStringLiteral("&Datei:"), scoreBox);
    scoreLabel->setBuddy(eScorefile);
    scoreForm->addRow(scoreLabel, scoreRow);
    cScoreformat = NewChoice(scoreBox, "cScoreformat", choices.scoreFormats);
    scoreForm->addRow(QStringLiteral("Score&format:"), cScoreformat);
    layout->addWidget(scoreBox);

    auto* textBox = new QGroupBox(QStringLiteral("Text"), this);
    auto* textForm = new QFormLayout(textBox);
    cCodepage = NewChoice(textBox, "cCodepage",
                          {std::string(codepage::CodePageName(codepage::CodePage::Utf8)),
                           std::string(codepage::CodePageName(codepage::CodePage::Windows1252))});
    lCodepage = new QLabel(textBox);
    lCodepage->setObjectName(QStringLiteral("lCodepage"));
    lCodepage->setTextFormat(Qt::PlainText);
    auto* codePageRow = new QHBoxLayout();
    codePageRow->addWidget(cCodepage);
    codePageRow->addWidget(lCodepage, 1);
    auto* codePageLabel = new QLabel(QStringLiteral("&Codepage:"), textBox);
    codePageLabel->setBuddy(cCodepage);
    textForm->addRow(codePageLabel, codePageRow);
    layout->addWidget(textBox);

    lMeldung = new QLabel(this);
    lMeldung->setObjectName(QStringLiteral("lMeldung"));
    lMeldung->setTextFormat(Qt::PlainText);
    lMeldung->setWordWrap(true);
    lMeldung->setAccessibleName(QStringLiteral("Meldung"));
    layout->addWidget(lMeldung);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    bOk = buttons->button(QDialogButtonBox::Ok);
    bOk->setObjectName(QStringLiteral("bOk"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    bTesten =
        buttons->addButton(QStringLiteral("Verbindung &testen"), QDialogButtonBox::ActionRole);
    bTesten->setObjectName(QStringLiteral("bTesten"));
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(bTesten, &QPushButton::clicked, this, [this] { TestConnection(); });
    connect(rSpool, &QRadioButton::toggled, this, [this] { UpdateServerKind(); });
    connect(eHost, &QLineEdit::editingFinished, this, [this] { UpdateLoginLine(); });
    connect(cCodepage, &QComboBox::currentIndexChanged, this, [this] { UpdateCodePageNote(); });
    connect(bSpool, &QPushButton::clicked, this, [this] {
        const QString folder =
            QFileDialog::getExistingDirectory(this, QStringLiteral("Spool-Ordner"), eSpool->text());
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
    eTimeout->setValue(settings.timeout > 0 ? settings.timeout : 30);
    cKlartext->setChecked(settings.allowPlainLogin);
    ShowChoice(cTls, settings.tls);
    ShowChoice(cKompression, settings.compression);
    eScorefile->setText(Q(settings.scoreFile));
    ShowChoice(cScoreformat, settings.scoreFormat);
    m_shownCodePage = settings.codePage;
    ShowChoice(cCodepage, settings.codePage.empty() ? LocaleCodePageName() : settings.codePage);
    UpdateServerKind();
    UpdateCodePageNote();
}

void SettingsDialog::UpdateCodePageNote() {
    // The code page is settled before the command line is read; text already read stays in it.
    const std::string running(codepage::CodePageName(codepage::LocalCodePage()));
    const std::string chosen = Local(cCodepage->currentText());
    lCodepage->setText(
        Q("gilt ab dem n\xE4"
          "chsten Start" +
          (chosen == running ? std::string() : "; jetzt: " + running)));
}

void SettingsDialog::UpdateServerKind() {
    const bool nntp = rNntp->isChecked();
    eSpool->setEnabled(!nntp);
    bSpool->setEnabled(!nntp);
    for (QWidget* control : std::initializer_list<QWidget*>{eHost, ePort, cTls, eGruppen, eTimeout,
                                                            cKompression, cKlartext, lLogin})
        control->setEnabled(nntp);
    UpdateLoginLine();
}

void SettingsDialog::UpdateLoginLine() {
    const std::string host = Local(eHost->text().trimmed());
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
    settings.nntp = host.empty() ? std::string() : JoinAddress(host, ePort->value());
    settings.groups = Local(eGruppen->text().trimmed());
    settings.timeout = eTimeout->value();
    settings.allowPlainLogin = cKlartext->isChecked();
    settings.tls = Local(cTls->currentText());
    settings.compression = Local(cKompression->currentText());
    const std::string codePage = Local(cCodepage->currentText());
    // A key that is not set stays so while the choice is the locale's.
    settings.codePage =
        m_shownCodePage.empty() && codePage == LocaleCodePageName() ? std::string() : codePage;
    return settings;
}

void SettingsDialog::ShowMessage(const std::string& text, bool error) {
    lMeldung->setText(Q(text));
    lMeldung->setProperty("error", error);
    // An error stands out in the colour of the error lines, readable on any palette.
    QPalette colours = palette();
    if (error)
        colours.setColor(QPalette::WindowText,
                         ReadableOn(QColor(0xB0, 0x00, 0x00), colours.color(QPalette::Window)));
    lMeldung->setPalette(colours);
}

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
        server =
            m_makeServer ? m_makeServer(settings) : server::NewsServer::Create(settings.progId);
        groups = server->NewsGrpCount();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    QGuiApplication::restoreOverrideCursor();
    if (!failure.empty()) {
        ShowMessage(failure, true);
        return nullptr;
    }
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
    if (!Connect(groups)) return false;
    ShowMessage(
        "Verbindung gelungen: " + std::to_string(groups) + (groups == 1 ? " Gruppe" : " Gruppen"),
        false);
    return true;
}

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
    m_server = std::move(server);
    QDialog::accept();
}

std::unique_ptr<server::NewsServer> SettingsDialog::TakeServer() {
    return std::move(m_server);
}

}  // namespace app
