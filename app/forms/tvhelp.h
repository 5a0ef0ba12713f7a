// The help viewer: a browser window over the HTML pages in help/ beside the program. One
// window, opened on the first request and reused; links between pages stay in it, links to web
// pages and mail go to the desktop.
#pragma once

#include <QMainWindow>

#include "kxstring.h"

class QTextBrowser;
class QUrl;

class TvHelpWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit TvHelpWindow(QWidget* pParent = nullptr);

    QTextBrowser* GetBrowser() const { return m_browser; }
    // Shows a page of the help directory, or says that it was not found; false then.
    bool OpenPage(const QString& fileName);

private:
    void OnAnchorClicked(const QUrl& url);

    QTextBrowser* m_browser;
};

// Where the pages are looked for: help/ in the program's own directory, unless set here. An
// empty text puts the program's back.
void TvSetHelpDirectory(const char* sDirectory);
KxString TvHelpDirectory();
// The help window, or null before the first page was shown and after the viewer was stopped.
TvHelpWindow* TvHelpViewer();
// Opens a topic (a page name without its extension) with the window as owner of any warning.
void TvShowHelpTopic(QWidget* pParent, const char* sTopic);
