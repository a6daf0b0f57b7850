// The main window's server: the settings dialog that chooses it and the status strip's fields
// that name it.

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>

#include "app/application.h"
#include "app/resultmodel.h"
#include "app/settingsdialog.h"
#include "app/statusstrip.h"
#include "app/uHaupt.h"
#include "decode/codepage.h"

void THaupt::bEinstellungenClick() {
    app::Guarded([this] {
        app::SettingsDialog dialog(m_serverSettings, IniFileName, m_startOptions.MakeServer,
                                   m_startOptions.LoginState, this);
        if (dialog.exec() != QDialog::Accepted) return;
        UseServer(dialog.TakeServer(), dialog.Values());
    });
}

// Takes over the new server and drops what the window remembered of the old one: the rows, the
// group of the list, the score and status lines, the note on a partial run and the groups. That
// comes before FillGroups, so the group list is filled from empty.
void THaupt::UseServer(std::unique_ptr<server::NewsServer> server,
                       const appcore::ServerSettings& settings) {
    Server = std::move(server);
    m_serverSettings = settings;
    ShowServerFields();
    m_model->SetRows({});
    m_listGroup.clear();
    m_statusScore.clear();
    m_statusLines.clear();
    m_partialNote.clear();
    // RunTest and the re-test after a score file save both return at once while CurrentGroup is
    // empty, so neither runs the old server's group against the new one.
    CurrentGroup.clear();
    ShowStatus();
    ShowListGroup();
    Gruppen->clear();
    m_groups.clear();
    FillGroups();
    ShowGroupInfo();
    ShowStatusMessage(codepage::ToQString("Einstellungen gespeichert"));
}

void THaupt::ShowServerFields() {
    const appcore::ServerSettings& s = m_serverSettings;
    // Only the two known ids have a label of their own; another id is shown as it stands, so a
    // progId "X.Y" reads "Server: X.Y".
    const std::string serverText =
        s.progId == appcore::kNntpProgId ? "NNTP: " + s.nntp
        : s.progId == appcore::kSpoolProgId
            ? "Spool: " + (s.spool.empty() ? std::string("(nicht eingestellt)") : s.spool)
            : "Server: " + s.progId;
    app::StatusStrip::SetField(StatusFields->ServerField, codepage::ToQString(serverText));
    app::StatusStrip::SetField(
        StatusFields->ScoreFileField,
        codepage::ToQString("Scorefile: " + (s.scoreFile.empty()
                                                 ? std::string("(nicht eingestellt)")
                                                 : s.scoreFile)));
}
