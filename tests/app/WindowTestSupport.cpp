/*
 * Gives the window tests their shared fixtures. Every outside service is pointed at a loopback
 * port that is bound but never listens. Message boxes are recorded and answered from a queue
 * instead of opening. The desktop's URL opening is caught for one scheme, and a polling timer acts
 * on the next modal dialog from inside that dialog's own event loop. WindowTest combines them: its
 * members set up the folder, the environment and the box log before openWindow() builds the
 * window. typeInto, output and statusLine use that window without checking for it, so they need
 * openWindow() first.
 */
#include "WindowTestSupport.h"

#include <QDesktopServices>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace norvex::test {

// bindOnly fills m_port as it binds. The header declares m_port before m_fd, so m_port is already
// initialised when this initialiser runs.
RefusingPort::RefusingPort() : m_fd(loopback::bindOnly(m_port)) {}

RefusingPort::~RefusingPort()
{
    // Closing the socket frees the port, after which another socket may bind it.
    loopback::close(m_fd);
}

QByteArray RefusingPort::url() const
{
    return "http://127.0.0.1:" + QByteArray::number(m_port);
}

OfflineServices::OfflineServices()
{
    // All service URLs share the one refusing port; the feedback service takes host and port as
    // separate variables. Each ScopedEnv in m_env holds its variable for this object's lifetime.
    const QByteArray url = m_port.url();
    m_env.emplace_back("NORVEX_GOOGLE_URL", url);
    m_env.emplace_back("NORVEX_GOOGLE_TKK", "406398.2087938574");
    m_env.emplace_back("NORVEX_BAIDU_PORTAL_URL", url);
    m_env.emplace_back("NORVEX_BAIDU_URL", url);
    m_env.emplace_back("NORVEX_HOME_URL", url + "/home");
    m_env.emplace_back("NORVEX_FEEDBACK_HOST", "127.0.0.1");
    m_env.emplace_back("NORVEX_FEEDBACK_PORT", QByteArray::number(m_port.port()));
    m_env.emplace_back("NORVEX_CONNECT_TIMEOUT", "5");
    m_env.emplace_back("NORVEX_STALL_TIMEOUT", "120");
}

// The lambda copies the three shared_ptrs instead of capturing this, so the callback and the
// members share one log, hook and queue. Those members are declared before m_interceptor, so they
// exist when it is built.
MessageLog::MessageLog()
    : m_interceptor(app::MessageBoxes::Chooser(
          [messages = m_messages, hook = m_hook, answers = m_answers](const app::ShownMessage &message) {
              messages->push_back(message);
              // The hook runs before the answer is chosen, while the window still waits on the
              // box.
              if (*hook)
                  (*hook)(message);
              // Queued answers are used first in, first out. After answer({"A", "B"}), the first
              // box gets A, the second B, and every later box its own default button.
              return answers->isEmpty() ? message.defaultButton : answers->takeFirst();
          }))
{}

UrlCatcher::UrlCatcher(const QString &scheme) : m_scheme(scheme)
{
    // Qt's desktop services take the handler by method name; there is no
    // member-pointer form of this call.
    QDesktopServices::setUrlHandler(m_scheme, this, "open");
}

UrlCatcher::~UrlCatcher()
{
    // Unregistering here keeps later URL openings from reaching a destroyed object.
    QDesktopServices::unsetUrlHandler(m_scheme);
}

void UrlCatcher::open(const QUrl &url)
{
    opened.push_back(url);
}

void whenModalAppears(std::function<void(QWidget *)> action, int timeoutMs)
{
    // A modal dialog runs its own event loop; a polling timer fires inside it.
    auto *poll = new QTimer(qApp);
    QElapsedTimer started;
    started.start();
    // The timer is the connection's context, so the connection ends with it. started is copied, so
    // each tick measures from this call.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, started, action = std::move(action), timeoutMs] {
        QWidget *modal = QApplication::activeModalWidget();
        // Each tick returns until a modal shows or timeoutMs passes.
        if (!modal && !started.hasExpired(timeoutMs))
            return;
        // The timer is deleted later, not now, because this lambda runs inside the timer's own
        // signal. Stopping first keeps the action to at most one call.
        poll->stop();
        poll->deleteLater();
        if (modal)
            action(modal);
        else
            ADD_FAILURE() << "no modal widget appeared";
    });
    // The timer is parented to qApp, so it outlives this call and keeps ticking every 10 ms inside
    // the modal's nested event loop.
    poll->start(10);
}

void chooseInNextFolderPicker(const QString &folder)
{
    whenModalAppears([folder](QWidget *modal) {
        if (auto *picker = qobject_cast<QFileDialog *>(modal)) {
            picker->setDirectory(folder);
            static_cast<QDialog *>(picker)->accept(); // QFileDialog hides accept()
        } else {
            // Closing any other modal ends its event loop, so the test does not hang.
            modal->close();
        }
    });
}

void WindowTest::TearDown()
{
    // This runs before the fixture's members are destroyed, so the window goes while the
    // interceptor, environment and program folder still exist.
    m_window.reset();
}

app::MainWindow &WindowTest::openWindow()
{
    // Each call destroys any earlier window and builds a fresh one.
    m_window = std::make_unique<app::MainWindow>();
    m_window->show();
    // A failed wait is recorded, but the window is still returned.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    return *m_window;
}

void WindowTest::click(const char *buttonName)
{
    // A missing button is already a recorded failure from widget(); the click is then skipped.
    if (auto *button = widget<QAbstractButton>(buttonName))
        QTest::mouseClick(button, Qt::LeftButton);
}

void WindowTest::pickFolder(const char *browseButton, const QString &folder)
{
    // The poll must be armed before the click, because the click opens the modal picker and
    // returns only once it closes.
    chooseInNextFolderPicker(folder);
    click(browseButton);
}

void WindowTest::typeInto(const char *editName, const QString &text)
{
    // keyClicks types Latin-1 only; other text is put in as if pasted.
    const bool typeable =
        std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
    // Only printable ASCII counts as typeable, and the whole text is checked. "abc 1" is typed key
    // by key, while text with one newline or one CJK character is set at once. A QLineEdit of that
    // name is tried before a QTextEdit.
    if (auto *line = m_window->findChild<QLineEdit *>(QString::fromLatin1(editName))) {
        line->clear();
        if (typeable)
            QTest::keyClicks(line, text);
        else
            line->setText(text);
        return;
    }
    if (auto *edit = m_window->findChild<QTextEdit *>(QString::fromLatin1(editName))) {
        edit->clear();
        if (typeable)
            QTest::keyClicks(edit, text);
        else
            edit->setPlainText(text);
        return;
    }
    ADD_FAILURE() << "no edit field " << editName;
}

QString WindowTest::output() const
{
    const auto *box = m_window->findChild<QTextBrowser *>(QStringLiteral("outputBox"));
    // With no output box the result is empty, so a check fails on content.
    return box ? box->toPlainText() : QString();
}

QString WindowTest::statusLine() const
{
    const auto *label = m_window->findChild<QLabel *>(QStringLiteral("batchStatusLabel"));
    if (!label)
        return QString();
    // A non-empty tool tip holds the whole line when the label shows it shortened.
    return label->toolTip().isEmpty() ? label->text() : label->toolTip();
}

} // namespace norvex::test
