#pragma once
// A call that contacts a news server, with a small window on screen at once that says so
// ("Verbinde mit HOST ...") and whose "Abbrechen" stops the call.

#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace app {

class ConnectingWindow : public QDialog {
  public:
    explicit ConnectingWindow(const std::string& host, QWidget* parent = nullptr);

    QLabel* lText = nullptr;
    QPushButton* bAbbrechen = nullptr;

    bool Cancelled() const { return m_cancelled; }

  protected:
    void reject() override;

  private:
    bool m_cancelled = false;
};

// Runs call inside a server::InterruptScope while a ConnectingWindow for host is shown;
// "Abbrechen" (or Escape, or closing that window) makes the waiting call give up with
// server::CallStopped, which passes on to the caller.
void WhileConnecting(const std::string& host, QWidget* parent, const std::function<void()>& call);

}  // namespace app
