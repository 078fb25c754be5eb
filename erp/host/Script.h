// The host's script mode: one verb a line, run on the event loop one line at a time, so that the lines
// after one that opens a modal window act inside that window.
#pragma once

#include <QDeadlineTimer>
#include <QElapsedTimer>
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
    // A script line cut at its blanks: `rest` is everything after the verb, `name` its first word and `arg`
    // what follows that.
    struct Line {
        QString rest, name, arg;
    };
    struct Verb {
        const char* name;
        const char* usage; // how the verb is written: the message of a line that gets its arguments wrong
        void (ScriptRunner::*handler)(const Verb&, const Line&);
    };
    static const Verb verbs[];

    void step();
    void run(const QString& line); // throws std::runtime_error with the reason on failure
    void fail(const QString& reason);
    // Why the next line cannot run yet, empty when it can: the line before is still opening its window,
    // a "generating yes" line waits for a generation to start, or (after a wait) a report is still being
    // generated.
    QString busy();
    QWidget* activeWindow() const;
    QObject* find(const QString& name) const;
    QWidget* findWidget(const QString& name) const;

    // The verbs; each throws std::runtime_error with the reason on failure.
    void report(const Verb& verb, const Line& line);
    void set(const Verb& verb, const Line& line);
    void type(const Verb& verb, const Line& line);
    void key(const Verb& verb, const Line& line);
    void focus(const Verb& verb, const Line& line);
    void click(const Verb& verb, const Line& line);
    void answer(const Verb& verb, const Line& line);
    void printerPdf(const Verb& verb, const Line& line);
    void expect(const Verb& verb, const Line& line);
    void wait(const Verb& verb, const Line& line);
    void generating(const Verb& verb, const Line& line);
    void limit(const Verb& verb, const Line& line);
    void close(const Verb& verb, const Line& line);
    void screenshot(const Verb& verb, const Line& line);
    void language(const Verb& verb, const Line& line);
    void archive(const Verb& verb, const Line& line);
    void archivePdf(const Verb& verb, const Line& line);
    void clock(const Verb& verb, const Line& line);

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
    bool awaitingGeneration_ = false; // a "generating yes" line holds the next until a generation starts
    int limitSeconds_ = 0;
    int lineLimitSeconds_ = 60; // each line's time limit unless `limit` sets another
    QDeadlineTimer deadline_;
    QString hostError_;
    QElapsedTimer clock_; // since the script started: the `clock` verb prints it
};
