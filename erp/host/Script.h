// The host's script mode: one verb a line, run on the event loop one line at a time, so that the lines
// after one that opens a modal window act inside that window.
#pragma once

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void step();
    void run(const QString& line); // throws std::runtime_error with the reason on failure
    void fail(const QString& reason);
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
};
