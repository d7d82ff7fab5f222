#include "app/MessageBoxPrompts.h"
#include "app/Oscpnl.h"
#include "device/QtSerialPortLink.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace {

// The value of a hidden "--name=value" option, or an empty text.
QString OptionValue(const QStringList& arguments, const QString& name) {
    const QString prefix = QStringLiteral("--") + name + QLatin1Char('=');
    for (const QString& argument : arguments)
        if (argument.startsWith(prefix))
            return argument.mid(prefix.size());
    return {};
}

// Error boxes of an unattended run: the text goes to the standard error stream instead.
class ConsolePrompts final : public UserPrompts {
public:
    void ShowError(const QString& caption, const QString& text, const QString& detail = {}) override {
        std::fprintf(stderr, "%s: %s%s%s\n", qPrintable(caption), qPrintable(text), detail.isEmpty() ? "" : " ",
                     qPrintable(detail));
    }
};

} // namespace

// zorvel-panel [/COM2|/COM3|/COM4] [--demo] [--help] [--version]; any other argument is ignored.
// Hidden: --screenshot=FILE [--screenshot-delay=MS] saves the window's client area as a PNG and quits.
int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();

    const QString screenshot = OptionValue(arguments, QStringLiteral("screenshot"));
    QtSerialPortLink serialCom;
    MessageBoxPrompts boxes;
    ConsolePrompts console;
    UserPrompts& prompts = screenshot.isEmpty() ? static_cast<UserPrompts&>(boxes) : console;
    TFormLcdOSC formLcdOSC(serialCom, prompts, arguments);
    boxes.SetParent(&formLcdOSC);
    formLcdOSC.show();

    if (!screenshot.isEmpty()) {
        const int delay = OptionValue(arguments, QStringLiteral("screenshot-delay")).toInt();
        QTimer::singleShot(delay, &formLcdOSC, [&] {
            const bool saved = formLcdOSC.Grab().save(screenshot, "PNG");
            if (!saved)
                std::fprintf(stderr, "zorvel-panel: cannot write %s\n", qPrintable(screenshot));
            QCoreApplication::exit(saved ? 0 : 1);
        });
    }
    return application.exec();
}
