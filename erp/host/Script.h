// The host's script mode: one verb a line, run on the event loop one line at a time, so that the lines
// after one that opens a modal window act inside that window.
#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class Host;

class ScriptRunner : public QObject {
    Q_OBJECT
public:
    ScriptRunner(Host& host, QStringList lines, QWidget* mainWindow);
    void start();
    // 0 when every line passed.
    int exitCode() const { return exitCode_; }
    // The first line not yet run (1-based), or 0 when every line has run. The event loop can end before
    // the script does (something quit the application): the lines left then count as failed.
    int firstLineLeft() const;
    // A failure of the host's own window (it cannot throw through Qt's signals): the line that caused it fails.
    void hostFailed(const QString& why);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void step();
    void run(const QString& line); // throws std::runtime_error with the reason on failure
    void fail(const QString& reason);
    // Why the next line cannot run yet, empty when it can: the line before is still opening its window,
    // or (after a wait) a report is still being generated.
    QString busy() const;
    QWidget* activeWindow() const;
    QObject* find(const QString& name) const;
    QWidget* findWidget(const QString& name) const;

    Host& host_;
    QStringList lines_;
    int next_ = 0;
    int exitCode_ = 0;
    bool finished_ = false;
    QPointer<QWidget> mainWindow_;
    QList<QPointer<QWidget>> shown_; // top-level windows in the order they were shown
    // For each line still running (it opened a nested event loop): the modal window that was up when it
    // started. The next line waits until that line returns or a new modal window is up.
    QList<QPointer<QWidget>> running_;
    // A wait in progress: the next line runs once nothing is busy on two checks in a row (work the event
    // loop had already queued, such as a preview starting its report, has then had its turn), and the
    // script fails when that takes longer than the limit.
    bool waiting_ = false;
    bool quietOnce_ = false;
    int limitSeconds_ = 0;
    int lineLimitSeconds_ = 60; // each line's time limit unless `limit` sets another
    QDeadlineTimer deadline_;
    QString hostError_;
};
