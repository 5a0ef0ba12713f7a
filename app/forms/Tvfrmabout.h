// The about box: the program and library versions, where to reach the Tarvio team and the web
// pages, and the project credits. Made once at program start and shown modally on request.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* pParent = nullptr);
    ~TfrmAbout() override;

    QLabel* Image2;
    QLabel* lblVersion;
    QLabel* Label17;
    QPushButton* btnClose;
    QFrame* Panel1;
    QLabel* Label6;
    QLabel* Label1;
    QLabel* lblEmail;
    QLabel* Label2;
    QLabel* lblWebsite;
    QLabel* Label3;
    QLabel* lblWebsite2;
    QLabel* Label19;
    QLabel* lblWebsite3;
    QFrame* Panel2;
    QLabel* Label7;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void lblEmailClick();
    void lblWebsiteClick();
    void lblWebsite2Click();
    void lblWebsite3Click();
    void btnCloseClick();

    // Each takes the address to open from the clicked label's caption.
    void OnEmailClick();
    void OnWebsiteClick(QLabel* pLink);

    QLabel* MakeLabel(const char* sName, const QString& caption, int iTop, bool bWrap = false);
    QLabel* MakeLink(const char* sName, const char* sAddress, int iTop);
    void PlaceUpdateLink();
    int BuildCredits(int iTop);
};
