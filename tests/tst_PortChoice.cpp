// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing the port from the window: when the panel offers the port dialog by itself, what an
// answer changes and keeps, F2 at any time, and F5 finding a scope switched on later. The window
// runs headless over real pseudo-terminals of simulated scopes; the dialog is answered through
// the prompt interface, the settings live in a temporary folder.

#include "device/PortLink.h"
#include "panel/PortChooser.h"
#include "panel/StartUp.h"
#include "testing/WindowFakes.h"
#include "tools/scope-sim/PtyBusServer.h"
#include "sim/ScopeBus.h"
#include "sim/SimScope.h"
#include "window/Oscpnl.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <memory>

namespace {

const QString kMissingDevice = QStringLiteral("/nonexistent/zorvel-tty");

// Simulated scopes at the given addresses on a pseudo-terminal of their own.
std::unique_ptr<PtyBusServer> ServeScopes(std::initializer_list<int> addresses) {
    ScopeBus bus;
    for (int address : addresses)
        bus.AddScope(address, SimScope{});
    auto server = std::make_unique<PtyBusServer>(std::move(bus));
    std::string error;
    if (!server->Start(error))
        return nullptr;
    return server;
}

QString PathOf(const std::unique_ptr<PtyBusServer>& server) { return QString::fromStdString(server->SlavePath()); }

// What the session told: searches ended and frames stored per address.
struct SessionWatch final : SessionSubscriber {
    void SearchEnded(int found) override {
        ++searches;
        lastFound = found;
    }
    void FrameStored(int address, const ChannelRecord&, std::int64_t) override { ++frames.at(static_cast<std::size_t>(address)); }
    void ScreenChanged() override { ++screenChanges; }
    int searches = 0;
    int screenChanges = 0;
    int lastFound = -1;
    std::array<int, kAddressCount> frames{};
};

// The panel as zorvel-panel wires it: the chooser resolves the port, the window opens it at
// start, F2 asks the chooser. COM1's platform device is played by ZORVEL_COM1 (set by the test).
struct PanelRig {
    explicit PanelRig(StartPort start)
        : settings(dir.filePath(QStringLiteral("zorvel-panel.conf")), QSettings::IniFormat),
          chooser(QStringLiteral("COM1"), start, portPrompt, settings, [this] { return StartSimulated(); }),
          link([this](const QString& name) { return chooser.Resolve(name); }),
          session(link), form(session, prompts, files, {QStringLiteral("zorvel-panel")}) {
        chooser.Attach(form.Session());
        QObject::connect(&form, &TFormLcdOSC::PortChoiceAsked, &form, [this] { chooser.Offer(); });
        form.Session().Subscribe(watch);
    }
    ~PanelRig() { form.Session().Unsubscribe(watch); }

    std::optional<QString> StartSimulated() {
        ++simulatedStarts;
        if (!simulated)
            simulated = ServeScopes({2});
        return simulated ? std::optional<QString>(PathOf(simulated)) : std::nullopt;
    }

    QTemporaryDir dir;
    QSettings settings;
    ScriptedPortChoicePrompt portPrompt;
    RecordingPrompts prompts;
    ScriptedFilePrompts files;
    std::unique_ptr<PtyBusServer> simulated;
    int simulatedStarts = 0;
    PortChooser chooser;
    PortLink link;
    PollSession session;
    TFormLcdOSC form;
    SessionWatch watch;
};

// ZORVEL_COM1 for the length of a test: the device the panel would open when nobody chose one.
class DefaultDevice {
public:
    explicit DefaultDevice(const QString& path) { qputenv("ZORVEL_COM1", path.toLocal8Bit()); }
    ~DefaultDevice() { qunsetenv("ZORVEL_COM1"); }
    DefaultDevice(const DefaultDevice&) = delete;
    DefaultDevice& operator=(const DefaultDevice&) = delete;
};

constexpr int kSearchTimeoutMs = 15000;

} // namespace

class TestPortChoice : public QObject {
    Q_OBJECT

private slots:
    void startRule_data();
    void startRule();
    void offerRule_data();
    void offerRule();
    void dialogComesWhenNobodyChoseAWorkingPort_data();
    void dialogComesWhenNobodyChoseAWorkingPort();
    void chosenDeviceIsUsedAndKept();
    void simulatedScopesAreKept();
    void keepSearchingLeavesThePortAlone();
    void f2AsksWhoeverChoseThePort();
    void aDeviceThatCannotBeOpenedIsNotKept();
    void f5FindsAScopeSwitchedOnLater();
};

void TestPortChoice::startRule_data() {
    QTest::addColumn<bool>("named");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("origin");
    QTest::addColumn<QString>("path");

    const int named = int(PortOrigin::Named), saved = int(PortOrigin::Saved);
    const int simulated = int(PortOrigin::SavedSimulated), nobody = int(PortOrigin::Default);
    QTest::newRow("nothing saved") << false << QString() << false << nobody << QString();
    QTest::newRow("named wins over a saved device") << true << "/dev/ttyUSB0" << true << named << QString();
    QTest::newRow("named wins over saved simulated scopes") << true << "simulated" << false << named << QString();
    QTest::newRow("saved device present") << false << "/dev/ttyUSB0" << true << saved << "/dev/ttyUSB0";
    QTest::newRow("saved device gone") << false << "/dev/ttyUSB0" << false << nobody << QString();
    QTest::newRow("saved simulated scopes") << false << "simulated" << false << simulated << QString();
}

void TestPortChoice::startRule() {
    QFETCH(bool, named);
    QFETCH(QString, saved);
    QFETCH(bool, present);
    QFETCH(int, origin);
    QFETCH(QString, path);
    QStringList asked;
    const StartPort start = ChooseStartPort(named, saved, [&](const QString& device) {
        asked << device;
        return present;
    });
    QVERIFY(asked.isEmpty() || asked == QStringList{saved});
    QCOMPARE(int(start.origin), origin);
    QCOMPARE(start.path, path);
}

void TestPortChoice::offerRule_data() {
    QTest::addColumn<int>("origin");
    QTest::addColumn<int>("event");
    QTest::addColumn<bool>("offered");

    const struct {
        const char* name;
        PortOrigin origin;
    } origins[] = {{"named", PortOrigin::Named},
                   {"saved", PortOrigin::Saved},
                   {"saved simulated", PortOrigin::SavedSimulated},
                   {"default", PortOrigin::Default}};
    const struct {
        const char* name;
        PortEvent event;
    } events[] = {{"open failed", PortEvent::OpenFailed},
                  {"first search empty", PortEvent::FirstSearchEmpty},
                  {"scopes found", PortEvent::ScopesFound}};
    for (const auto& origin : origins)
        for (const auto& event : events)
            QTest::addRow("%s, %s", origin.name, event.name)
                << int(origin.origin) << int(event.event)
                << (origin.origin == PortOrigin::Default && event.event != PortEvent::ScopesFound);
}

void TestPortChoice::offerRule() {
    QFETCH(int, origin);
    QFETCH(int, event);
    QFETCH(bool, offered);
    QCOMPARE(OfferPortChoice(PortOrigin(origin), PortEvent(event)), offered);
}

// The whole start of the panel: the port opened (or not), the first search, the dialog or none.
// A port that cannot be opened shows the error box first, with its text unchanged.
void TestPortChoice::dialogComesWhenNobodyChoseAWorkingPort_data() {
    QTest::addColumn<QString>("origin"); // named, saved, saved-gone, default
    QTest::addColumn<QString>("line");   // missing, silent (no scope answers), scope
    QTest::addColumn<bool>("dialog");

    QTest::newRow("named port missing") << "named" << "missing" << false;
    QTest::newRow("named port silent") << "named" << "silent" << false;
    QTest::newRow("saved device silent") << "saved" << "silent" << false;
    QTest::newRow("default port missing") << "default" << "missing" << true;
    QTest::newRow("default port silent") << "default" << "silent" << true;
    QTest::newRow("default port with a scope") << "default" << "scope" << false;
    QTest::newRow("saved device gone, default missing") << "saved-gone" << "missing" << true;
}

void TestPortChoice::dialogComesWhenNobodyChoseAWorkingPort() {
    QFETCH(QString, origin);
    QFETCH(QString, line);
    QFETCH(bool, dialog);

    std::unique_ptr<PtyBusServer> server;
    if (line != QLatin1String("missing")) {
        server = line == QLatin1String("scope") ? ServeScopes({1}) : ServeScopes({});
        if (!server)
            QSKIP("no pseudo-terminal");
    }
    const QString path = server ? PathOf(server) : kMissingDevice;
    StartPort start;
    std::unique_ptr<DefaultDevice> defaultDevice;
    if (origin == QLatin1String("named")) {
        start = {PortOrigin::Named, path};
    } else if (origin == QLatin1String("saved")) {
        start = ChooseStartPort(false, path, SavedDevicePresent);
        QCOMPARE(int(start.origin), int(PortOrigin::Saved));
    } else {
        defaultDevice = std::make_unique<DefaultDevice>(path);
        if (origin == QLatin1String("saved-gone")) {
            start = ChooseStartPort(false, QStringLiteral("/dev/serial/by-id/usb-gone-if00-port0"), SavedDevicePresent);
            QCOMPARE(int(start.origin), int(PortOrigin::Default));
        }
    }

    PanelRig rig(start);
    if (line == QLatin1String("missing")) {
        QCOMPARE(rig.prompts.errors.size(), 1);
        QVERIFY(rig.prompts.errors.front().startsWith(QStringLiteral("Error|Nelze otevřít komunikační zásuvku COM1 !|")));
        QVERIFY(rig.portPrompt.questions.empty()); // the error box comes first
    } else {
        QVERIFY(rig.prompts.errors.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(rig.watch.searches >= 1, kSearchTimeoutMs);
    }
    if (dialog) {
        QTRY_COMPARE(rig.portPrompt.questions.size(), std::size_t{1});
        const PortChoiceQuestion& question = rig.portPrompt.questions.front();
        QCOMPARE(question.portName, QStringLiteral("COM1"));
        QVERIFY2(question.situation.contains(path), qPrintable(question.situation));
    } else {
        QCoreApplication::processEvents(); // a dialog offered by the start or the search would come now
        QVERIFY(rig.portPrompt.questions.empty());
    }
    // However the first search went, later ones never ask by themselves.
    if (server && dialog) {
        const int searches = rig.watch.searches;
        QTRY_VERIFY_WITH_TIMEOUT(rig.watch.searches > searches, kSearchTimeoutMs);
        QCoreApplication::processEvents();
        QCOMPARE(rig.portPrompt.questions.size(), std::size_t{1});
    }
}

// A device chosen in the dialog is opened at once, polled, kept in the settings for COM1 and
// taken at the next start; once it is gone, the next start counts as not chosen.
void TestPortChoice::chosenDeviceIsUsedAndKept() {
    std::unique_ptr<PtyBusServer> scopes = ServeScopes({3});
    if (!scopes)
        QSKIP("no pseudo-terminal");
    DefaultDevice defaultDevice(kMissingDevice);
    const QString chosen = PathOf(scopes);
    QString saved;
    {
        PanelRig rig({});
        rig.portPrompt.answers.push_back(PortChoice::Device(chosen));
        QTRY_COMPARE(rig.portPrompt.questions.size(), std::size_t{1});
        QCOMPARE(rig.prompts.errors.size(), 1); // the failed open at start, nothing after the choice
        QCOMPARE(rig.chooser.Resolve(QStringLiteral("COM1")), chosen);
        QVERIFY(rig.link.IsOpen());
        QTRY_VERIFY_WITH_TIMEOUT(rig.form.Session().ScopeFound(3) && rig.watch.frames[3] >= 2, kSearchTimeoutMs);
        QCOMPARE(rig.prompts.errors.size(), 1);
        QSettings again(rig.settings.fileName(), QSettings::IniFormat);
        saved = SavedPortChoice(again, QStringLiteral("COM1"));
        QCOMPARE(SavedPortChoice(again, QStringLiteral("COM2")), QString());
    }
    QCOMPARE(saved, chosen);
    const StartPort next = ChooseStartPort(false, saved, SavedDevicePresent);
    QCOMPARE(int(next.origin), int(PortOrigin::Saved));
    QCOMPARE(next.path, chosen);
    {
        PanelRig second(next);
        QVERIFY(second.link.IsOpen());
        QTRY_VERIFY_WITH_TIMEOUT(second.watch.searches >= 1, kSearchTimeoutMs);
        QCoreApplication::processEvents();
        QVERIFY(second.portPrompt.questions.empty());
        QVERIFY(second.form.Session().ScopeFound(3));
    }
    scopes.reset();
    QCOMPARE(int(ChooseStartPort(false, saved, SavedDevicePresent).origin), int(PortOrigin::Default));
}

// "Simulated scopes" starts them and polls them at once; the next start takes them again.
void TestPortChoice::simulatedScopesAreKept() {
    DefaultDevice defaultDevice(kMissingDevice);
    PanelRig rig({});
    rig.portPrompt.answers.push_back(PortChoice::Simulated());
    QTRY_COMPARE(rig.portPrompt.questions.size(), std::size_t{1});
    if (!rig.simulated)
        QSKIP("no pseudo-terminal");
    QVERIFY(rig.chooser.Simulated());
    QTRY_VERIFY_WITH_TIMEOUT(rig.form.Session().ScopeFound(2), kSearchTimeoutMs);
    QCOMPARE(SavedPortChoice(rig.settings, QStringLiteral("COM1")), QString::fromLatin1(kSimulatedPortChoice));

    const StartPort next = ChooseStartPort(false, SavedPortChoice(rig.settings, QStringLiteral("COM1")), SavedDevicePresent);
    QCOMPARE(int(next.origin), int(PortOrigin::SavedSimulated));
    PanelRig second(next);
    QCOMPARE(second.simulatedStarts, 1);
    QVERIFY(second.chooser.Simulated());
    QVERIFY(second.link.IsOpen());
    QTRY_VERIFY_WITH_TIMEOUT(second.form.Session().ScopeFound(2), kSearchTimeoutMs);
    QCoreApplication::processEvents();
    QVERIFY(second.portPrompt.questions.empty());
}

// "Keep searching" (or closing the dialog) changes nothing and keeps nothing.
void TestPortChoice::keepSearchingLeavesThePortAlone() {
    std::unique_ptr<PtyBusServer> silent = ServeScopes({});
    if (!silent)
        QSKIP("no pseudo-terminal");
    DefaultDevice defaultDevice(PathOf(silent));
    PanelRig rig({});
    QTRY_COMPARE_WITH_TIMEOUT(rig.portPrompt.questions.size(), std::size_t{1}, kSearchTimeoutMs);
    QCOMPARE(rig.chooser.Resolve(QStringLiteral("COM1")), PathOf(silent));
    QVERIFY(rig.link.IsOpen());
    QVERIFY(rig.form.Session().TimerRunning());
    QVERIFY(rig.settings.allKeys().isEmpty());
    QCOMPARE(rig.simulatedStarts, 0);
}

// F2 opens the dialog whoever chose the port, and says what the panel is doing on it; a choice
// made there moves the running panel to the new port.
void TestPortChoice::f2AsksWhoeverChoseThePort() {
    std::unique_ptr<PtyBusServer> first = ServeScopes({0, 1});
    std::unique_ptr<PtyBusServer> second = ServeScopes({3});
    if (!first || !second)
        QSKIP("no pseudo-terminal");
    PanelRig rig({PortOrigin::Named, PathOf(first)});
    QTRY_VERIFY_WITH_TIMEOUT(rig.watch.searches >= 1, kSearchTimeoutMs);
    rig.form.show();
    rig.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&rig.form));

    QTest::keyClick(&rig.form, Qt::Key_F2);
    QCOMPARE(rig.portPrompt.questions.size(), std::size_t{1});
    QCOMPARE(rig.portPrompt.questions.back().situation,
             QStringLiteral("The panel polls the scopes at address 0 and 1 on COM1 (%1).").arg(PathOf(first)));
    QVERIFY(rig.settings.allKeys().isEmpty());

    rig.portPrompt.answers.push_back(PortChoice::Device(PathOf(second)));
    QTest::keyClick(&rig.form, Qt::Key_F2);
    QCOMPARE(rig.portPrompt.questions.size(), std::size_t{2});
    QCOMPARE(rig.link.OpenedPath(), PathOf(second));
    // The first port's traces are off the screen before the new port's search has begun.
    QVERIFY(!rig.form.State().Slots[0].IsPresent() && !rig.form.State().Slots[1].IsPresent());
    QTRY_VERIFY_WITH_TIMEOUT(rig.form.Session().ScopeFound(3), kSearchTimeoutMs);
    QVERIFY(!rig.form.Session().ScopeFound(0) && !rig.form.Session().ScopeFound(1));
    QVERIFY(rig.prompts.errors.isEmpty());
    QCOMPARE(SavedPortChoice(rig.settings, QStringLiteral("COM1")), PathOf(second));
}

// A device chosen that cannot be opened: its failure is reported as a failed open at start is
// (the stop button down, the program's words, the port's reason and diagnosis), the old port's
// traces and address buttons are gone, the reference stays, and the settings keep the earlier choice.
void TestPortChoice::aDeviceThatCannotBeOpenedIsNotKept() {
    std::unique_ptr<PtyBusServer> scopes = ServeScopes({0});
    if (!scopes)
        QSKIP("no pseudo-terminal");
    PanelRig rig({PortOrigin::Saved, PathOf(scopes)});
    rig.settings.setValue(QStringLiteral("port/COM1"), PathOf(scopes));
    QVERIFY(rig.link.IsOpen());
    QTRY_VERIFY_WITH_TIMEOUT(rig.watch.frames[0] >= 1, kSearchTimeoutMs);
    PanelState& state = rig.form.State();
    state.ReferenceSlot() = state.Slots[0];
    const auto reference = state.ReferenceSlot().bytes;
    const int screenChanges = rig.watch.screenChanges;
    const bool foundBefore = rig.form.Session().ScopeFound(0);
    rig.portPrompt.answers.push_back(PortChoice::Device(kMissingDevice));
    emit rig.form.PortChoiceAsked();
    QCOMPARE(rig.portPrompt.questions.size(), std::size_t{1});
    QVERIFY(!rig.link.IsOpen());
    QVERIFY(rig.form.Session().Stopped());
    QVERIFY(foundBefore);
    for (int address = 0; address < kAddressCount; ++address) {
        QVERIFY(!state.Slots[static_cast<std::size_t>(address)].IsPresent());
        QVERIFY(!rig.form.Session().ScopeFound(address));
        QVERIFY(!rig.form.Session().AddressDown(address));
    }
    QCOMPARE(state.ReferenceSlot().bytes, reference);
    QVERIFY(rig.watch.screenChanges > screenChanges);
    QTRY_COMPARE(rig.prompts.errors.size(), 1);
    QVERIFY2(rig.prompts.errors.front().startsWith(QStringLiteral("Error|Nelze otevřít komunikační zásuvku COM1 !|")),
             qPrintable(rig.prompts.errors.front()));
    QVERIFY2(rig.prompts.errors.front().contains(kMissingDevice), qPrintable(rig.prompts.errors.front()));
    QCOMPARE(SavedPortChoice(rig.settings, QStringLiteral("COM1")), PathOf(scopes));
}

// A scope switched on after the first search is not found by the polling alone; F5 finds it
// while the scope found first goes on being polled, and the records stay through the search.
void TestPortChoice::f5FindsAScopeSwitchedOnLater() {
    std::unique_ptr<PtyBusServer> server = ServeScopes({1});
    if (!server)
        QSKIP("no pseudo-terminal");
    PanelRig rig({PortOrigin::Named, PathOf(server)});
    PollSession& session = rig.form.Session();
    QTRY_VERIFY_WITH_TIMEOUT(session.ScopeFound(1) && rig.watch.frames[1] >= 2, kSearchTimeoutMs);
    rig.form.show();
    rig.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&rig.form));

    server->WithBus([](ScopeBus& bus) { bus.AddScope(2, SimScope{}); });
    const std::int64_t cycles = session.Cycles();
    QTRY_VERIFY_WITH_TIMEOUT(session.Cycles() >= cycles + 5, kSearchTimeoutMs);
    QVERIFY(!session.ScopeFound(2));

    const int searches = rig.watch.searches;
    const int framesOfOne = rig.watch.frames[1];
    QTest::keyClick(&rig.form, Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(rig.watch.searches > searches, kSearchTimeoutMs);
    QCOMPARE(rig.watch.lastFound, 2);
    // Addresses 0, 2 and 3 were asked one after each of three cycles, each of which asked 1.
    QVERIFY2(rig.watch.frames[1] >= framesOfOne + 2, qPrintable(QString::number(rig.watch.frames[1] - framesOfOne)));
    QVERIFY(rig.form.State().Slots[1].IsPresent());
    QVERIFY(session.ScopeFound(1) && session.ScopeFound(2));

    const auto before = rig.watch.frames;
    QTRY_VERIFY_WITH_TIMEOUT(rig.watch.frames[1] >= before[1] + 2 && rig.watch.frames[2] >= before[2] + 2,
                             kSearchTimeoutMs);
    QVERIFY(rig.prompts.errors.isEmpty());
}

QTEST_MAIN(TestPortChoice)
#include "tst_PortChoice.moc"
