#pragma once
// The settings dialog ("Einstellungen"): the news server (a local spool or an NNTP server)
// and the score file. "OK" connects with the typed values first and writes the keys only when
// the server answers with groups; "Verbindung testen" tries the server and stays open.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "app/core/serversettings.h"
#include "server/newsserver.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace app {

class SettingsDialog : public QDialog {
  public:
    using ServerMaker =
        std::function<std::unique_ptr<server::NewsServer>(const appcore::ServerSettings&)>;
    using LoginStateOf = std::function<std::string(const std::string& host)>;

    SettingsDialog(const appcore::ServerSettings& settings, std::string iniFileName,
                   ServerMaker makeServer, LoginStateOf loginState, QWidget* parent = nullptr);
    ~SettingsDialog() override;

    // Controls, named as their objectName.
    QRadioButton* rSpool = nullptr;
    QLineEdit* eSpool = nullptr;
    QPushButton* bSpool = nullptr;
    QRadioButton* rNntp = nullptr;
    QLineEdit* eHost = nullptr;
    QSpinBox* ePort = nullptr;  // 0: the protocol's port
    QLineEdit* eGruppen = nullptr;
    QSpinBox* eTimeout = nullptr;
    QCheckBox* cKlartext = nullptr;
    QLabel* lLogin = nullptr;
    QLineEdit* eScorefile = nullptr;
    QPushButton* bScorefile = nullptr;
    QComboBox* cScoreformat = nullptr;
    QLabel* lMeldung = nullptr;
    QPushButton* bTesten = nullptr;
    QPushButton* bOk = nullptr;

    // The settings as typed.
    appcore::ServerSettings Values() const;
    // The server that "OK" connected to, for the window to use; null before.
    std::unique_ptr<server::NewsServer> TakeServer();

    // "Verbindung testen": tries the typed values; true when the server lists groups.
    bool TestConnection();

    void accept() override;

  private:
    void CreateControls();
    void Show(const appcore::ServerSettings& settings);
    void UpdateServerKind();
    void UpdateLoginLine();
    void ShowMessage(const std::string& text, bool error);
    // A server over the typed values that lists groups, else null with the reason shown.
    std::unique_ptr<server::NewsServer> Connect(std::int32_t& groups);

    std::string m_iniFileName;
    ServerMaker m_makeServer;
    LoginStateOf m_loginState;
    std::unique_ptr<server::NewsServer> m_server;
};

}  // namespace app
