#include "MainWindow.h"

#include "AboutBox.h"
#include "ArticleDrop.h"
#include "ArticleFileCommands.h"
#include "BatchEndBox.h"
#include "CopyResultButton.h"
#include "BatchStatusLine.h"
#include "FolderField.h"
#include "HopOutcomeLine.h"
#include "StartChecks.h"
#include "MessageBoxes.h"
#include "NetworkSettingsButton.h"
#include "ProtectedTermsDialog.h"
#include "RewriteFailureText.h"
#include "ResourcePictures.h"
#include "OriginalityPanel.h"
#include "OutputBox.h"
#include "WaitCursor.h"
#include "WindowPlacement.h"
#include "ui_MainWindow.h"
#include "PictureBoxes.h"
#include "ReplacementFields.h"
#include "WindowShortcuts.h"

#include "norvex/BackgroundTask.h"
#include "norvex/Config.h"
#include "norvex/Errors.h"
#include "norvex/Gbk.h"
#include "norvex/ProgramDir.h"
#include "norvex/batch/ArticlePipeline.h"
#include "norvex/batch/BatchWorker.h"
#include "norvex/batch/BatchEvent.h"
#include "norvex/engine/Backends.h"
#include "norvex/engine/CodePoints.h"
#include "norvex/engine/Modes.h"
#include "norvex/engine/Replacement.h"
#include "norvex/engine/GoogleRoundTrip.h"
#include "norvex/engine/TextSplitting.h"
#include "norvex/net/FeedbackSender.h"
#include "norvex/settings/CurrentSettings.h"
#include "norvex/storage/SettingsLocation.h"
#include "norvex/storage/SettingsStore.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QIcon>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <iostream>

namespace norvex::app {
namespace {

// The engine's diagnostic lines (an over-length banner, Baidu's piece
// quotient) stay on the console the program is started from.
void printDiagnostic(const QString &line)
{
    std::cout << line.toStdString() << std::endl;
}

const QString kTitleNotice = QStringLiteral("提示");
const QString kStopText = QStringLiteral("停止批量");
const QString kStoppingText = QStringLiteral("正在停止…");

} // namespace

MainWindow::MainWindow(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui_MainWindow>())
{
    ui->setupUi(this);
    m_output = std::make_unique<OutputBox>(*ui->outputBox);
    m_failures = std::make_unique<BatchFailures>();
    m_status = std::make_unique<BatchStatusLine>(*ui->batchStatusLabel);
    ui->outputBox->viewport()->installEventFilter(this);
    m_originality = std::make_unique<OriginalityPanel>(*ui->originalityLabel, *ui->markKeptCheckBox, *ui->compareButton,
                                                       *ui->outputBox, *this);

    // A logo that cannot be loaded leaves Qt's default icon in place.
    if (const QIcon logo = windowIconPicture(QStringLiteral("logo.ico")); !logo.isNull())
        setWindowIcon(logo);

    connect(ui->generateButton, &QPushButton::clicked, this, [this] { onStartClicked(StartKind::singleArticle); });
    connect(ui->startBatchButton, &QPushButton::clicked, this, [this] { onStartClicked(StartKind::batch); });
    connect(ui->stopBatchButton, &QPushButton::clicked, this, &MainWindow::stopBatch);
    connect(ui->browseSourceButton, &QPushButton::clicked, this, &MainWindow::pickSourceFolder);
    connect(ui->browseOutputButton, &QPushButton::clicked, this, &MainWindow::pickOutputFolder);
    connect(ui->homePageButton, &QPushButton::clicked, this, &MainWindow::openHomePage);
    connect(ui->sendFeedbackButton, &QPushButton::clicked, this, &MainWindow::sendFeedback);
    connect(ui->contactButton, &QPushButton::clicked, this, &MainWindow::showContact);
    connect(ui->batchHelpButton, &QPushButton::clicked, this, &MainWindow::showBatchHelp);
    connect(ui->modesHelpButton, &QPushButton::clicked, this, &MainWindow::showModesHelp);
    connect(ui->replacementHelpButton, &QPushButton::clicked, this, &MainWindow::showReplacementHelp);
    connect(ui->clearAnnouncementButton, &QPushButton::clicked, this, &MainWindow::clearAnnouncement);
    addNetworkSettingsButton(*this, *ui->sidePanel);
    addProtectedTermsButton(*this, *ui->sidePanel);
    connect(ui->aboutButton, &QPushButton::clicked, this, [this] { showAboutBox(this); });
    wireCopyResultButton(*ui->copyResultButton, *ui->outputBox);
    restorePlacement();
    m_generateText = ui->generateButton->text();
    addWindowShortcuts(*this, {[this] {
                                   if (ui->generateButton->isEnabled() && !rewriteRunning())
                                       onStartClicked(StartKind::singleArticle);
                               },
                               [this] { cancelRewrite(); }, [this] { chooseAndOpenArticle(*ui->inputBox, *this); },
                               [this] {
                                   // Only a rewrite still on show is saved, never a batch's list or a notice.
                                   const bool shown =
                                       !m_savableResult.isEmpty() && ui->outputBox->toPlainText() == m_savableResult;
                                   chooseAndSaveResult(shown ? m_savableResult : QString(), *this);
                               },
                               [this] { showHelpForFocus(); }});

    // One read serves both the folder fields and the announcement. A settings
    // file that cannot be read must not keep the window from opening: the
    // fields stay empty, and the next batch run reports the problem itself.
    storage::Settings settings;
    try {
        settings = storage::readSettings();
    } catch (const std::exception &e) {
        qWarning().noquote() << "Settings could not be read, the folder fields and the announcement stay empty:"
                             << e.what();
    }
    ui->sourceFolderEdit->setText(settings.sourceFolder);
    ui->outputFolderEdit->setText(settings.outputFolder);
    ui->searchTermsEdit->setText(settings.replacementSearch);
    ui->replacementsEdit->setText(settings.replacementWith);
    m_replacementFields = std::make_unique<ReplacementFields>(*ui->searchTermsEdit, *ui->replacementsEdit);
    // The counter follows the typing, not only the generate button.
    connect(ui->inputBox, &QTextEdit::textChanged, this, &MainWindow::showArticleLength);
    m_sourceFolder = std::make_unique<FolderField>(*ui->sourceFolderEdit, storage::keys::sourceFolder,
                                                   QStringLiteral("源文件夹"), *this);
    m_outputFolder =
        std::make_unique<FolderField>(*ui->outputFolderEdit, storage::keys::outputFolder, QStringLiteral("输出文件夹"),
                                      *this, FolderField::Missing::offerToCreate);
    m_drop = std::make_unique<ArticleDrop>(*ui->inputBox, *m_sourceFolder, *m_outputFolder, *this);

    const QSize topBarIcon(40, 40);
    ui->homePageButton->setIcon(buttonIconPicture(QStringLiteral("主页.png"), topBarIcon));
    ui->homePageButton->setIconSize(topBarIcon);
    ui->contactButton->setIcon(buttonIconPicture(QStringLiteral("微信.png"), topBarIcon));
    ui->contactButton->setIconSize(topBarIcon);

    announcement = settings.announcement;
    ui->announcementBox->setHtml(announcementHtml(announcement));

    // Closing the window ends the event loop: a rewrite still waiting for an
    // answer is given up at once, side by side with the batch runs.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (m_rewrite)
            m_rewrite->abort();
        if (m_feedback)
            m_feedback->abort();
    });
}

MainWindow::~MainWindow()
{
    ui->outputBox->viewport()->removeEventFilter(this);
    // What the user left in the replacement fields is kept for the next start.
    m_replacementFields->store();
    if (m_rewrite)
        m_rewrite->abort();
    if (m_feedback)
        m_feedback->abort();
    abortBatchRuns();
    // Waits for the rewrite's and the send's threads, which the aborts end
    // within moments.
    m_rewrite.reset();
    m_abandonedRewrites.clear();
    m_feedback.reset();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    const bool batchLive = std::any_of(m_runs.begin(), m_runs.end(), [](const auto &run) { return run->isRunning(); });
    if (batchLive && !askYesNo(this, kTitleNotice, QStringLiteral("批量写作尚未完成，确定退出？"))) {
        event->ignore();
        return;
    }
    // Before the window goes: nothing of a run is left half-written.
    abortBatchRuns();
    saveWindowPlacement(placementOf(*this, selectedMode()));
    QWidget::closeEvent(event);
}

void MainWindow::restorePlacement()
{
    const WindowPlacement placement = readWindowPlacement();
    applyWindowPlacement(*this, placement);
    const std::pair<QLatin1String, QRadioButton *> radios[] = {{QLatin1String("AI1"), ui->modeAi1Radio},
                                                               {QLatin1String("AI2"), ui->modeAi2Radio},
                                                               {QLatin1String("AI3"), ui->modeAi3Radio},
                                                               {QLatin1String("AI4"), ui->modeAi4Radio}};
    for (const auto &[name, radio] : radios) {
        if (placement.mode == name)
            radio->setChecked(true);
    }
}

// ---------------------------------------------------------------------------
// Start handler and the single-article workflow

void MainWindow::onStartClicked(StartKind kind)
{
    // While a rewrite is under way the generate button cancels it and the
    // batch button is disabled; a press that gets here all the same starts
    // nothing and reads nothing, so the rewrite keeps the replacement list
    // read at its own press.
    if (rewriteRunning()) {
        if (kind == StartKind::singleArticle)
            cancelRewrite();
        return;
    }
    // The replacement fields are read at the press of either button, first,
    // and checked before anything is sent.
    readReplacementFields();
    m_replacementFields->store();
    if (const auto warning = replacementListWarning(searchTerms, replacements)) {
        showMessage(this, QMessageBox::Warning, kTitleNotice, *warning);
        if (kind == StartKind::singleArticle)
            m_output->clear();
        return;
    }
    switch (kind) {
    case StartKind::singleArticle:
        rewriteSingleArticle(selectedMode());
        break;
    case StartKind::batch:
        startBatch();
        break;
    }
}

QString MainWindow::selectedMode() const
{
    if (ui->modeAi1Radio->isChecked())
        return QStringLiteral("AI1");
    if (ui->modeAi2Radio->isChecked())
        return QStringLiteral("AI2");
    if (ui->modeAi4Radio->isChecked())
        return QStringLiteral("AI4");
    return QStringLiteral("AI3");
}

void MainWindow::rewriteSingleArticle(const QString &modeName)
{
    if (rewriteRunning())
        return;
    const QString text = ui->inputBox->toPlainText();

    showArticleLength();

    engine::Mode mode;
    try {
        mode = engine::modeByName(modeName);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Rewrite in mode" << modeName << "failed:" << e.what();
        m_output->setText(QStringLiteral("AI写作失败！"));
        return;
    }
    // Both checks answer at once, before any request.
    const batch::PreparedArticle prepared = batch::prepareArticle(text, mode);
    switch (prepared.verdict) {
    case batch::PreparedArticle::Verdict::blank:
        // The last result, its figures and its comparison stay as they were.
        showMessage(this, QMessageBox::Warning, kTitleNotice, QStringLiteral("文字输入框未输入文字"));
        return;
    case batch::PreparedArticle::Verdict::tooLong:
        showMessage(this, QMessageBox::Warning, QStringLiteral("文章过长"),
                    overLengthWarning(prepared.excess->characters, prepared.excess->limit));
        m_output->setText(batch::kOverLengthText);
        return;
    case batch::PreparedArticle::Verdict::ready:
        break;
    }
    m_rewriteSource = text;
    m_originality->clear();
    m_status->clear();
    m_rewriteStreamed = false;
    // The requests run on a thread of their own; the window keeps repainting
    // and answering, and the result is shown when it returns.
    const quint64 generation = ++m_rewriteGeneration;
    // A model's rewrite is shown as it streams in; the text is handed to the
    // window's thread, and a late piece of an earlier rewrite is dropped.
    const auto showSoFar = [this, generation, context = QPointer<MainWindow>(this)](const QString &textSoFar) {
        QMetaObject::invokeMethod(
            this,
            [this, context, generation, textSoFar] {
                if (context && m_rewrite && generation == m_rewriteGeneration) {
                    m_output->setText(textSoFar);
                    m_rewriteStreamed = true;
                }
            },
            Qt::QueuedConnection);
    };
    engine::RewriteContext rewriteContext{settings::currentSettings(), {}, nullptr};
    rewriteContext.listeners.onHop = [](const engine::HopOutcome &outcome) {
        if (const auto line = hopOutcomeLine(outcome))
            qInfo().noquote() << *line;
    };
    rewriteContext.listeners.onStream = showSoFar;
    rewriteContext.listeners.onDiagnostic = &printDiagnostic;
    m_rewrite = runInBackground(
        this,
        [job = batch::RewriteJob{mode, searchTerms, replacements}, text, prepared, rewriteContext] {
            return batch::rewritePrepared(text, prepared, job, rewriteContext);
        },
        [this, modeName = mode.name, generation](const BackgroundOutcome<batch::ArticleOutcome> &outcome) {
            // A cancelled rewrite's outcome is dropped, and its task with it.
            if (generation != m_rewriteGeneration || !m_rewrite) {
                m_abandonedRewrites.erase(generation);
                return;
            }
            showRewriteResult(modeName, outcome);
        });
    m_rewriteCursor = std::make_unique<WaitCursor>();
    updateStartButtons();
}

void MainWindow::cancelRewrite()
{
    if (!m_rewrite)
        return;
    // The abort ends the request in flight within moments; the thread is
    // joined when its outcome arrives (or when the window closes).
    m_rewrite->abort();
    m_abandonedRewrites.emplace(m_rewriteGeneration, std::move(m_rewrite));
    m_rewriteCursor.reset();
    // Half a streamed rewrite is no result.
    if (m_rewriteStreamed)
        m_output->clear();
    m_rewriteStreamed = false;
    updateStartButtons();
}

void MainWindow::showArticleLength()
{
    // The length before stripping, as the user typed it; "/5000" beside it
    // is only a hint, nothing limits the article.
    ui->lengthCountLabel->setText(QString::number(engine::codePointCount(ui->inputBox->toPlainText())));
    ui->lengthCountLabel->setStyleSheet(QStringLiteral("color:rgb(255,0,0);"));
    ui->lengthCountLabel->setAlignment(Qt::AlignRight);
}

void MainWindow::showRewriteResult(const QString &modeName, const BackgroundOutcome<batch::ArticleOutcome> &outcome)
{
    // The job has returned; its thread ends at once.
    m_rewrite.reset();
    m_rewriteCursor.reset();
    updateStartButtons();

    const auto fail = [this, &modeName](const std::exception_ptr &failure, const QString &why) {
        qWarning().noquote() << "Rewrite in mode" << modeName << "failed:" << why;
        m_output->setText(rewriteFailureText(failure));
    };
    if (!outcome.succeeded()) {
        fail(outcome.exception(), outcome.failureMessage());
        return;
    }
    const batch::ArticleOutcome &article = outcome.result();
    switch (article.kind) {
    case batch::ArticleOutcome::Kind::rewritten:
        // setText lets Qt decide between plain and rich text, as for any result.
        m_output->setText(article.rewrite);
        m_savableResult = ui->outputBox->toPlainText();
        showOriginality(article.protectedHeld, article.protectedKept);
        // A warning, not a failure: the result stands with the terms written out.
        if (!article.lostTerms.isEmpty())
            m_status->showNotice(batch::lostTermsNote(article.lostTerms));
        return;
    case batch::ArticleOutcome::Kind::tooLong:
        // The translation ran over the next service's limit.
        m_output->setText(batch::kOverLengthText);
        return;
    case batch::ArticleOutcome::Kind::blank:
        m_output->clear();
        return;
    case batch::ArticleOutcome::Kind::failed:
        break;
    }
    try {
        std::rethrow_exception(article.failure);
    } catch (const ReplacementMismatch &) {
        // The user's lists are at fault, not the rewrite: say so and show nothing.
        m_output->clear();
        showMessage(this, QMessageBox::Warning, kTitleNotice, QStringLiteral("文本内容不对应!"));
    } catch (const std::exception &e) {
        fail(article.failure, QString::fromUtf8(e.what()));
    } catch (...) {
        fail(article.failure, QStringLiteral("an unknown error"));
    }
}

// The rewrite as the output box shows it against the article as typed, as
// `norvexai-cli score` compares an article file with its result.
void MainWindow::showOriginality(int protectedHeld, int protectedKept)
{
    m_originality->show(m_rewriteSource, ui->outputBox->toPlainText(), protectedHeld, protectedKept);
}

void MainWindow::setBatchHoldsStartButtons(bool held)
{
    m_batchHoldsStartButtons = held;
    updateStartButtons();
}

void MainWindow::updateStartButtons()
{
    // While a rewrite runs the generate button is its cancel button.
    ui->startBatchButton->setEnabled(!m_batchHoldsStartButtons && !rewriteRunning());
    ui->generateButton->setEnabled(!m_batchHoldsStartButtons);
    ui->generateButton->setText(rewriteRunning() ? QStringLiteral("取消") : m_generateText);
}

// ---------------------------------------------------------------------------
// Replacement list

void MainWindow::readReplacementFields()
{
    searchTerms = engine::splitTerms(ui->searchTermsEdit->text());
    replacements = engine::splitTerms(ui->replacementsEdit->text());
}

// ---------------------------------------------------------------------------
// Batch controls

void MainWindow::startBatch()
{
    if (!batchFoldersAccepted())
        return;
    setBatchHoldsStartButtons(true);
    showStopping(nullptr);
    if (m_newestRun)
        m_failures->forget(m_newestRun);
    m_originality->clear();
    // The article in the input box stays: a batch reads its own folder.
    m_output->setText(QStringLiteral("正在读取文章列表,请稍等..."));
    m_status->start();

    // The worker keeps its own copy of the lists, the mode and the folders for its run.
    auto worker = std::make_unique<batch::BatchWorker>(
        engine::modeByName(selectedMode()), searchTerms, replacements,
        batch::BatchWorker::Folders{m_sourceFolder->folder(), m_outputFolder->folder()}, &settings::currentSettings);
    worker->setDiagnosticSink(&printDiagnostic);
    batch::BatchWorker *const run = worker.get();
    m_runs.push_back(std::move(worker));
    m_newestRun = run;
    m_runOutputFolders[run] = m_outputFolder->folder();

    connect(run, &batch::BatchWorker::data, this, &MainWindow::handleDisplay);
    // A stopped run may outlive the start of the next one; each worker is
    // deleted only once its own thread is over.
    connect(run, &QThread::finished, this, [this, run] { reap(run); });
    run->start();
}

void MainWindow::reap(batch::BatchWorker *worker)
{
    const auto it =
        std::find_if(m_runs.begin(), m_runs.end(), [worker](const auto &run) { return run.get() == worker; });
    // A late notice for a worker already reaped is left alone.
    if (it == m_runs.end())
        return;
    // finished() is emitted just before the thread ends, so isFinished() may
    // still be false here; waiting takes a moment at most.
    (*it)->wait();
    if (m_newestRun == worker)
        m_newestRun = nullptr;
    if (m_stoppingRun == worker)
        showStopping(nullptr);
    m_output->forgetRun(worker);
    m_failures->forget(worker);
    m_runOutputFolders.erase(worker);
    m_runs.erase(it);
}

void MainWindow::abortBatchRuns()
{
    // Abort all first so the runs wind down side by side, then wait for each.
    for (const auto &run : m_runs)
        run->abort();
    for (const auto &run : m_runs)
        run->wait();
    m_runs.clear();
    m_newestRun = nullptr;
}

void MainWindow::stopBatch()
{
    if (m_newestRun) {
        m_newestRun->requestStop();
        // The article under way is finished and written first; until its end
        // arrives the button says so.
        if (m_newestRun->isRunning())
            showStopping(m_newestRun);
    }
    setBatchHoldsStartButtons(false);
}

void MainWindow::showStopping(const QObject *run)
{
    m_stoppingRun = run;
    ui->stopBatchButton->setText(run ? kStoppingText : kStopText);
    ui->stopBatchButton->setEnabled(run == nullptr);
}

void MainWindow::pickSourceFolder()
{
    m_sourceFolder->pick();
}

void MainWindow::pickOutputFolder()
{
    m_outputFolder->pick();
}

bool MainWindow::batchFoldersAccepted()
{
    if (!m_sourceFolder->commit())
        return false;
    const QString source = m_sourceFolder->folder();
    const QString output = m_outputFolder->folder();
    // An empty field is the worker's to tell ("请先选择文件路径"). The
    // overlap is refused before a missing output folder is offered and made.
    if (source.isEmpty() || output.isEmpty() || !foldersOverlap(source, output))
        return m_outputFolder->commit();
    showMessage(
        this, QMessageBox::Warning, QStringLiteral("文件夹路径"),
        QStringLiteral("源文件夹和输出文件夹不能是同一个文件夹，也不能一个在另一个里面：结果会和文章混在一起。\n"
                       "源文件夹：%1\n输出文件夹：%2")
            .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(output)));
    return false;
}

void MainWindow::handleDisplay(const batch::BatchEvent &event)
{
    // The run that sent the event (none when it is handed in directly): a
    // stopped run may still report while a newer one is going, and each
    // shows its own list of finished names. The status line is the newest run's.
    const QObject *const run = sender();
    const bool newest = run == nullptr || run == m_newestRun;
    if (newest)
        m_status->show(event);
    using Kind = batch::BatchEvent::Kind;
    switch (event.kind) {
    case Kind::written:
        ui->totalCountLabel->setText(QLatin1Char('/') + QString::number(event.total));
        ui->doneCountLabel->setText(QString::number(event.done));
        // Beside the name, what it lost; the report's note says the same.
        m_output->addFinishedName(run, event.lostTerms.isEmpty() ? event.name
                                                                 : event.name + QStringLiteral("   ") +
                                                                       batch::lostTermsNote(event.lostTerms));
        // A name written in a further pass leaves the held-back ones.
        if (m_failures->add(run, event))
            showUnwritten(run);
        break;
    case Kind::failed:
        qWarning().noquote() << "Batch article" << event.name << "failed:" << event.reason;
        [[fallthrough]];
    case Kind::tooLong:
    case Kind::blank:
    case Kind::deferred:
        // Listed under the written names, which stay in view; a deferred
        // article is tried again later and is no failure yet.
        m_failures->add(run, event);
        showUnwritten(run);
        break;
    case Kind::skipped:
        // Names that are no article pass without a word.
        break;
    case Kind::waiting:
    case Kind::started:
    case Kind::pausing:
    case Kind::passStarted:
        // What the run does now: the status line says it.
        break;
    case Kind::end: {
        if (run && run == m_stoppingRun)
            showStopping(nullptr);
        if (newest)
            m_status->clear();
        // Taken before the box: while it is open the run's thread ends and
        // is reaped, which forgets the run's lists and folder.
        const QString failures = m_failures->html(run);
        const bool blocked = m_failures->blocked(run);
        const QString folder = outputFolderOf(run);
        std::vector<MessageAction> actions;
        if (!folder.isEmpty())
            actions.push_back(
                {kOpenOutputFolderButton, [this, folder] { openOnDesktop(QUrl::fromLocalFile(folder)); }});
        if (!event.reportPath.isEmpty())
            actions.push_back(
                {kOpenReportButton, [this, report = event.reportPath] { openOnDesktop(QUrl::fromLocalFile(report)); }});
        showMessageWithActions(this, batchEndIcon(event), kBatchEndTitle, batchEndText(event, blocked), actions);
        setBatchHoldsStartButtons(false);
        // What was not written stays in view, with its reasons, until the next start.
        if (failures.isEmpty())
            m_output->clear();
        else
            m_output->setText(failures);
        ui->totalCountLabel->clear();
        ui->doneCountLabel->clear();
        m_output->forgetRun(run);
        m_failures->forget(run);
        break;
    }
    case Kind::notPath:
        if (newest)
            m_status->clear();
        showMessage(this, QMessageBox::Information, kTitleNotice, QStringLiteral("请先选择文件路径"));
        setBatchHoldsStartButtons(false);
        m_output->clear();
        m_output->forgetRun(run);
        break;
    case Kind::startFailed:
        // The run could not even begin (unreadable settings or folder); no
        // end follows, so the start buttons come back here.
        if (newest)
            m_status->clear();
        showMessage(this, QMessageBox::Warning, kTitleNotice, event.reason);
        setBatchHoldsStartButtons(false);
        m_output->clear();
        m_output->forgetRun(run);
        break;
    }
}

void MainWindow::showUnwritten(const QObject *run)
{
    m_output->setNotes(run, m_failures->lines(run));
}

QString MainWindow::outputFolderOf(const QObject *run) const
{
    const auto it = m_runOutputFolders.find(run);
    return it != m_runOutputFolders.end() ? it->second : m_outputFolder->folder();
}

void MainWindow::openWrittenArticle(const QObject *run, const QString &name)
{
    const QString folder = outputFolderOf(run);
    if (folder.isEmpty())
        return;
    // A name shown otherwise than it is stored (odd bytes) or moved away
    // since: the folder opens instead, where the user can find it.
    const QString article = folder + QLatin1Char('/') + name;
    openOnDesktop(QUrl::fromLocalFile(QFileInfo::exists(article) ? article : folder));
}

void MainWindow::openOnDesktop(const QUrl &url)
{
    if (QDesktopServices::openUrl(url))
        return;
    qWarning().noquote() << "The desktop could not open" << url.toString();
    showMessage(
        this, QMessageBox::Warning, kTitleNotice,
        QStringLiteral("无法打开：%1\n请在文件管理器中打开它。").arg(QDir::toNativeSeparators(url.toLocalFile())));
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick && watched == ui->outputBox->viewport()) {
        const auto *click = static_cast<const QMouseEvent *>(event);
        if (click->button() == Qt::LeftButton) {
            if (const auto name = m_output->nameAt(click->pos()))
                openWrittenArticle(m_output->listedRun(), *name);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Side panel

void MainWindow::openHomePage()
{
    // Without a browser the user can still type the address somewhere.
    const QUrl home(config::homeUrl());
    if (QDesktopServices::openUrl(home))
        return;
    qWarning().noquote() << "No browser opened" << home.toString();
    showMessage(this, QMessageBox::Information, kTitleNotice,
                QStringLiteral("无法打开浏览器。请在浏览器中访问：\n%1").arg(home.toString()));
}

void MainWindow::sendFeedback()
{
    if (m_feedback)
        return; // one send at a time; the button is disabled meanwhile
    const QString text = ui->feedbackEdit->text();
    if (text.isEmpty()) {
        showMessage(this, QMessageBox::Warning, kTitleNotice, QStringLiteral("请在留言框输入留言！"));
        return;
    }
    // The message goes out as GBK: what GBK lacks could never be sent, so
    // it is named now instead of failing at the server.
    if (const QString lacking = charactersGbkLacks(text); !lacking.isEmpty()) {
        showMessage(
            this, QMessageBox::Warning, kTitleNotice,
            QStringLiteral("留言里有无法发送的字符：%1\n留言只能使用中文、英文和常用符号，请删去这些字符后再发送。")
                .arg(lacking));
        return;
    }
    // Off the interface thread: a server that does not answer would freeze
    // the window for the connect and request limits.
    m_feedback = runInBackground(
        this, [text] { net::sendFeedback(text); },
        [this, text](const BackgroundOutcome<void> &outcome) { showFeedbackResult(text, outcome); });
    ui->sendFeedbackButton->setEnabled(false);
}

void MainWindow::showFeedbackResult(const QString &text, const BackgroundOutcome<void> &outcome)
{
    m_feedback.reset();
    ui->sendFeedbackButton->setEnabled(true);
    if (!outcome.succeeded()) {
        // The text stays in the field, so the user can simply try again.
        qWarning().noquote() << "Feedback was not sent:" << outcome.failureMessage();
        showMessage(this, QMessageBox::Warning, kTitleNotice, QStringLiteral("留言未能发送，请稍后重试。"));
        return;
    }
    showMessage(this, QMessageBox::Information, QStringLiteral("留言反馈"),
                QStringLiteral("留言已发送，感谢您的反馈！"));
    // What was typed while the text went out is a new message: it stays.
    if (ui->feedbackEdit->text() == text)
        ui->feedbackEdit->clear();
}

void MainWindow::showContact()
{
    // The contact box is a courtesy; whatever goes wrong in it is dropped.
    try {
        showContactBox();
    } catch (...) {
    }
}

void MainWindow::showBatchHelp()
{
    showBatchHelpBox();
}

void MainWindow::showModesHelp()
{
    showModesHelpBox();
}

void MainWindow::showReplacementHelp()
{
    showReplacementHelpBox();
}

void MainWindow::showHelpForFocus()
{
    const QWidget *const focus = focusWidget();
    const auto within = [focus](std::initializer_list<const QWidget *> area) {
        return std::find(area.begin(), area.end(), focus) != area.end();
    };
    if (within({ui->sourceFolderEdit, ui->outputFolderEdit, ui->browseSourceButton, ui->browseOutputButton,
                ui->startBatchButton, ui->stopBatchButton, ui->batchHelpButton}))
        showBatchHelp();
    else if (within({ui->searchTermsEdit, ui->replacementsEdit, ui->replacementHelpButton}))
        showReplacementHelp();
    else
        showModesHelp();
}

void MainWindow::clearAnnouncement()
{
    ui->announcementBox->setHtml(announcementHtml(QString()));
}

QString MainWindow::announcementHtml(const QString &text)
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
