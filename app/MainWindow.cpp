#include "luoji.h"

#include "MessageBoxes.h"
#include "ResourcePictures.h"
#include "OutputBox.h"
#include "SingleRewrite.h"
#include "WaitCursor.h"
#include "ui_NorvexAI.h"
#include "wzgui.h"

#include "norvex/Config.h"
#include "norvex/Errors.h"
#include "norvex/ProgramDir.h"
#include "norvex/batch/BackendThread.h"
#include "norvex/batch/BatchEvent.h"
#include "norvex/engine/CodePoints.h"
#include "norvex/engine/Modes.h"
#include "norvex/engine/Replacement.h"
#include "norvex/engine/fy.h"
#include "norvex/net/clientdata.h"
#include "norvex/storage/SettingsLocation.h"
#include "norvex/storage/sjcl.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QIcon>
#include <QUrl>

#include <algorithm>
#include <exception>

namespace norvex::app {
namespace {

const QString kTitleNotice = QStringLiteral("提示");


} // namespace

Myui::Myui(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui_MainWindow>())
{
    ui->setupUi(this);
    m_output = std::make_unique<OutputBox>(*ui->textBrowser_wyc);

    // A logo that cannot be loaded leaves Qt's default icon in place.
    if (const QIcon logo = windowIconPicture(QStringLiteral("logo.ico")); !logo.isNull())
        setWindowIcon(logo);

    connect(ui->pushButton_djscai, &QPushButton::clicked, this, [this] { cishu(QStringLiteral("单篇")); });
    connect(ui->pushButton_plwyc, &QPushButton::clicked, this, [this] { cishu(QStringLiteral("批量")); });
    connect(ui->tingzhi, &QPushButton::clicked, this, &Myui::stop);
    connect(ui->pushButton_ljyz1, &QPushButton::clicked, this, &Myui::path_lj1);
    connect(ui->pushButton_ljxz2, &QPushButton::clicked, this, &Myui::path_lj2);
    connect(ui->pushButton_rjzy, &QPushButton::clicked, this, &Myui::btn3);
    connect(ui->pushButton_fs, &QPushButton::clicked, this, &Myui::btn5);
    connect(ui->pushButton_lxwm, &QPushButton::clicked, this, &Myui::btn7);
    connect(ui->pushButton_qj_1yw_2, &QPushButton::clicked, this, &Myui::btn8);
    connect(ui->pushButton_qj_1yw_3, &QPushButton::clicked, this, &Myui::btn9);
    connect(ui->pushButton_qj_1yw, &QPushButton::clicked, this, &Myui::btn10);
    connect(ui->pushButton_qk, &QPushButton::clicked, this, &Myui::clear);

    // One read serves both the folder fields and the announcement. A settings
    // file that cannot be read must not keep the window from opening: the
    // fields stay empty, and the next batch run reports the problem itself.
    storage::Settings settings;
    try {
        settings = storage::read_settings();
    } catch (const std::exception &e) {
        qWarning().noquote() << "Settings could not be read, the folder fields and the announcement stay empty:"
                             << e.what();
    }
    ui->lineEdit_yclj->setText(settings.path1);
    ui->lineEdit_wyclj->setText(settings.path2);

    const QSize topBarIcon(40, 40);
    ui->pushButton_rjzy->setIcon(buttonIconPicture(QStringLiteral("主页.png"), topBarIcon));
    ui->pushButton_rjzy->setIconSize(topBarIcon);
    ui->pushButton_lxwm->setIcon(buttonIconPicture(QStringLiteral("微信.png"), topBarIcon));
    ui->pushButton_lxwm->setIconSize(topBarIcon);

    gonggao = settings.gonggao;
    ui->textEdit_ggl->setHtml(announcementHtml(gonggao));

    // Closing the window ends the event loop: a rewrite still waiting for an
    // answer is given up at once, side by side with the batch runs.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (m_rewrite)
            m_rewrite->abort();
    });
}

Myui::~Myui()
{
    if (m_rewrite)
        m_rewrite->abort();
    abortBatchRuns();
    // Waits for the rewrite's thread, which the abort ends within moments.
    m_rewrite.reset();
}

// ---------------------------------------------------------------------------
// Start handler and the single-article workflow

void Myui::cishu(const QString &kind)
{
    // While a rewrite is under way both start buttons are disabled; a press
    // that gets here all the same starts nothing and reads nothing, so the
    // rewrite keeps the replacement list read at its own press.
    if (rewriteRunning())
        return;
    // The replacement fields are read at the press of either button, first.
    get_key();
    if (kind == QStringLiteral("单篇"))
        danpian(selectedMode());
    else if (kind == QStringLiteral("批量"))
        startBatch();
}

QString Myui::selectedMode() const
{
    if (ui->radioButton_ai1->isChecked())
        return QStringLiteral("AI1");
    if (ui->radioButton_ai2->isChecked())
        return QStringLiteral("AI2");
    return QStringLiteral("AI3");
}

void Myui::danpian(const QString &mode)
{
    if (rewriteRunning())
        return;
    const QString text = ui->textEdit_ywz->toPlainText();

    // The counter shows the length before stripping; "/5000" beside it is
    // only a hint, nothing limits the article.
    ui->label_13->setText(QString::number(engine::codePointCount(text)));
    ui->label_13->setStyleSheet(QStringLiteral("color:rgb(255,0,0);"));
    ui->label_13->setAlignment(Qt::AlignRight);

    const QString stripped = engine::strip_entities(text);
    if (stripped.isEmpty()) {
        showMessage(this, QMessageBox::Warning, kTitleNotice, QStringLiteral("文字输入框未输入文字"));
        m_output->clear();
        return;
    }

    engine::Mode pipeline;
    try {
        pipeline = engine::modeByName(mode);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Rewrite in mode" << mode << "failed:" << e.what();
        m_output->setText(QStringLiteral("AI写作失败！"));
        return;
    }
    // The requests run on a thread of their own; the window keeps repainting
    // and answering, and the result is shown when it returns.
    m_rewrite = std::make_unique<SingleRewrite>(std::move(pipeline), stripped);
    connect(m_rewrite.get(), &QThread::finished, this, &Myui::showRewriteResult);
    m_rewriteCursor = std::make_unique<WaitCursor>();
    updateStartButtons();
    m_rewrite->start();
}

void Myui::showRewriteResult()
{
    const std::unique_ptr<SingleRewrite> rewrite = std::move(m_rewrite);
    // finished() comes just before the thread ends; waiting takes a moment at most.
    rewrite->wait();
    m_rewriteCursor.reset();
    updateStartButtons();

    const auto fail = [this, &rewrite](const QString &why) {
        qWarning().noquote() << "Rewrite in mode" << rewrite->modeName() << "failed:" << why;
        m_output->setText(QStringLiteral("AI写作失败！"));
    };
    if (!rewrite->result()) {
        fail(rewrite->failure());
        return;
    }
    try {
        // setText lets Qt decide between plain and rich text, as for any result.
        m_output->setText(btn_qj(*rewrite->result()).value_or(QString()));
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
    }
}

void Myui::setBatchHoldsStartButtons(bool held)
{
    m_batchHoldsStartButtons = held;
    updateStartButtons();
}

void Myui::updateStartButtons()
{
    const bool free = !m_batchHoldsStartButtons && !rewriteRunning();
    ui->pushButton_plwyc->setEnabled(free);
    ui->pushButton_djscai->setEnabled(free);
}

// ---------------------------------------------------------------------------
// Replacement list

void Myui::get_key()
{
    key1 = engine::split_terms(ui->lineEdit_qj_1->text());
    key2 = engine::split_terms(ui->lineEdit_qj_2->text());
}

std::optional<QString> Myui::btn_qj(const QString &text)
{
    try {
        return engine::apply_replacements(text, key1, key2);
    } catch (const ReplacementMismatch &) {
        // The user's lists are at fault, not the rewrite: say so and show nothing.
        showMessage(this, QMessageBox::Warning, kTitleNotice, QStringLiteral("文本内容不对应!"));
        return std::nullopt;
    }
}

// ---------------------------------------------------------------------------
// Batch controls

void Myui::startBatch()
{
    setBatchHoldsStartButtons(true);
    ui->textEdit_ywz->clear();
    m_output->setText(QStringLiteral("正在读取文章列表,请稍等..."));

    // The worker keeps its own copy of the lists and of the mode for its run.
    auto worker = std::make_unique<batch::BackendThread>(selectedMode(), key1, key2);
    batch::BackendThread *const run = worker.get();
    m_runs.push_back(std::move(worker));
    backend = run;

    connect(run, &batch::BackendThread::data, this, &Myui::handleDisplay);
    // A stopped run may outlive the start of the next one; each worker is
    // deleted only once its own thread is over.
    connect(run, &QThread::finished, this, [this, run] { reap(run); });
    run->start();
}

void Myui::reap(batch::BackendThread *worker)
{
    const auto it =
        std::find_if(m_runs.begin(), m_runs.end(), [worker](const auto &run) { return run.get() == worker; });
    // A late notice for a worker already reaped is left alone.
    if (it == m_runs.end())
        return;
    // finished() is emitted just before the thread ends, so isFinished() may
    // still be false here; waiting takes a moment at most.
    (*it)->wait();
    if (backend == worker)
        backend = nullptr;
    m_output->forgetRun(worker);
    m_runs.erase(it);
}

void Myui::abortBatchRuns()
{
    // Abort all first so the runs wind down side by side, then wait for each.
    for (const auto &run : m_runs)
        run->abort();
    for (const auto &run : m_runs)
        run->wait();
    m_runs.clear();
    backend = nullptr;
}

void Myui::stop()
{
    if (backend)
        backend->requestStop();
    setBatchHoldsStartButtons(false);
}

void Myui::path_lj1()
{
    pickFolder(QStringLiteral("path1"), ui->lineEdit_yclj);
}

void Myui::path_lj2()
{
    pickFolder(QStringLiteral("path2"), ui->lineEdit_wyclj);
}

void Myui::pickFolder(const QString &settingsKey, QLineEdit *field)
{
    // A cancelled picker gives the empty text, which is shown and stored
    // like any other choice.
    const QString folder = QFileDialog::getExistingDirectory(this);
    field->clear();
    field->insert(folder);
    // The three ways a save fails ask for different fixes: the file itself
    // (damaged, or something unreadable in its place) or the folder and disk.
    QString problem;
    try {
        storage::save_data({{settingsKey, folder}});
    } catch (const SettingsDamagedError &e) {
        qWarning().noquote() << "Saving" << settingsKey << "failed:" << e.what();
        problem = QStringLiteral("设置文件 Verification.ini 已损坏，无法保存文件夹路径。请修正或删除该文件：\n") +
                  QDir::toNativeSeparators(storage::settingsFilePath());
    } catch (const SettingsUnreadableError &e) {
        qWarning().noquote() << "Saving" << settingsKey << "failed:" << e.what();
        problem = QStringLiteral("无法读取设置文件 Verification.ini，无法保存文件夹路径：\n") +
                  QDir::toNativeSeparators(storage::settingsFilePath());
    } catch (const std::exception &e) {
        qWarning().noquote() << "Saving" << settingsKey << "failed:" << e.what();
        // Only here does the user learn where the settings file lives.
        problem = QStringLiteral("文件夹路径未能保存到 %1，请检查该文件夹是否可写。")
                      .arg(QDir::toNativeSeparators(storage::settingsFilePath()));
    }
    if (!problem.isEmpty())
        showMessage(this, QMessageBox::Warning, kTitleNotice, problem);
}

void Myui::handleDisplay(const batch::BatchEvent &event)
{
    // The run that sent the event (none when it is handed in directly): a
    // stopped run may still report while a newer one is going, and each
    // shows its own list of finished names.
    const QObject *const run = sender();
    using Kind = batch::BatchEvent::Kind;
    switch (event.kind) {
    case Kind::progress:
        ui->label_15->setText(QLatin1Char('/') + QString::number(event.total));
        ui->label_16->setText(QString::number(event.done));
        m_output->addFinishedName(run, event.name);
        break;
    case Kind::notice:
        m_output->setText(event.text);
        break;
    case Kind::end:
        showMessage(this, QMessageBox::Information, kTitleNotice, QStringLiteral("写作完成"));
        setBatchHoldsStartButtons(false);
        m_output->clear();
        ui->label_15->clear();
        ui->label_16->clear();
        m_output->forgetRun(run);
        break;
    case Kind::not_path:
        showMessage(this, QMessageBox::Information, kTitleNotice, QStringLiteral("请先选择文件路径"));
        setBatchHoldsStartButtons(false);
        m_output->clear();
        m_output->forgetRun(run);
        break;
    case Kind::start_failed:
        // The run could not even begin (unreadable settings or folder); no
        // end follows, so the start buttons come back here.
        showMessage(this, QMessageBox::Warning, kTitleNotice, event.text);
        setBatchHoldsStartButtons(false);
        m_output->clear();
        m_output->forgetRun(run);
        break;
    }
}

// ---------------------------------------------------------------------------
// Side panel

void Myui::btn3()
{
    // Whether a browser opened is not checked; there is nothing to tell the user.
    QDesktopServices::openUrl(QUrl(config::homeUrl()));
}

void Myui::btn5()
{
    const QString text = ui->lineEdit_jysrk->text();
    if (text.isEmpty()) {
        showMessage(this, QMessageBox::Warning, kTitleNotice, QStringLiteral("请在留言框输入留言！"));
        return;
    }
    try {
        const WaitCursor busy;
        net::client_send_liuyan(text);
    } catch (const std::exception &e) {
        // The text stays in the field, so the user can simply try again.
        qWarning().noquote() << "Feedback was not sent:" << e.what();
        showMessage(this, QMessageBox::Warning, kTitleNotice, QStringLiteral("留言未能发送，请稍后重试。"));
        return;
    }
    showMessage(this, QMessageBox::Information, QStringLiteral("标题"), QStringLiteral("留言已发送，感谢您的反馈！"));
    ui->lineEdit_jysrk->clear();
}

void Myui::btn7()
{
    // The contact box is a courtesy; whatever goes wrong in it is dropped.
    try {
        lianxiwomen();
    } catch (...) {
    }
}

void Myui::btn8()
{
    tishi_2();
}

void Myui::btn9()
{
    tishi_1();
}

void Myui::btn10()
{
    tishi_3();
}

void Myui::clear()
{
    ui->textEdit_ggl->setHtml(announcementHtml(QString()));
}

QString Myui::announcementHtml(const QString &text)
{
    // The text goes in unescaped on purpose: markup in the announcement
    // takes effect.
    return QStringLiteral(
               "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
               "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
               "p, li { white-space: pre-wrap; }\n"
               "</style></head><body style=\" font-family:'SimSun'; font-size:9pt; font-weight:400; "
               "font-style:normal;\" bgcolor=\"#eeeeee\">\n"
               "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
               "-qt-block-indent:0; text-indent:0px;\"><span style=\" color:#ff0000;\">") +
           text + QStringLiteral("</span></p></body></html>");
}

} // namespace norvex::app
