/*
 * Builds the main window and the forms after it, runs Qt's event loop and destroys the forms one
 * by one, since a vector promises no reverse order.
 */
#include "program/program.h"

#include <QApplication>

#include "app/uHaupt.h"

namespace program {

int RunForms(const appcore::StartOptions& options, const FormFactory& createForms) {
    auto haupt = std::make_unique<THaupt>(options);
    if (haupt->EndsAtStart()) return 0;
    std::vector<std::unique_ptr<QWidget>> forms = createForms ? createForms() : decltype(forms){};
    haupt->show();
    int exitCode = QApplication::exec();
    while (!forms.empty()) forms.pop_back();
    haupt.reset();
    return exitCode;
}

}  // namespace program
