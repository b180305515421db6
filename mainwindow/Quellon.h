#pragma once

#include "DataPack.h"
#include "LanguageSwitch.h"
#include "SerialLinkPack.h"
#include "TcpLinkPack.h"
#include "VkdevRecords.h"
#include "elcLimitParam.h"
#include "parallel.h"

#include <QString>
#include <QTranslator>
#include <QVector>
#include <QWidget>

#include <functional>

namespace Ui {
class Quellon;
}
class QTimer;
class CCCVPage;
class ListPage;
class BATPage;
class VKDWidget;

// The main window: link panel, identification and polling of the instrument,
// model limits, parallel panel and the stack of working pages.
class Quellon : public QWidget
{
    Q_OBJECT
public:
    // Page kinds; a page's index in the stacked widget equals its kind.
    enum PageKind { NoPage = 0, StaticModePageKind = 1, ListPageKind = 2, BatteryPageKind = 3 };

    explicit Quellon(QWidget *parent = nullptr);
    ~Quellon() override;

    // The 1000 ms poll timer (tests stop it and drive timerTimeOut themselves).
    QTimer *pollTimer() const { return m_pollTimer; }

    // The program is quitting: a link still open is let go (see letGoLink).
    // The workers write those commands before they close.
    void releaseLink();

    // The page id that the replies for a page of the given kind carry (0 for
    // no page).
    static int pageIdOfKind(int kind);

    // Enters a page of the given kind. When a page of that kind is alive it is
    // shown again with a fresh "START". Otherwise the page alive is unwired,
    // removed from the stack and deleted by the event loop; `create` builds the
    // new page (no parent) and makes its connections (see wirePageCommon); the
    // window inserts it at index `kind` and shows it.
    void enterPage(int kind, const std::function<QWidget *()> &create);

    // The connections every page shares: limits and language change to the
    // page, its boot-up status and its exit request to the window.
    template <class Page>
    void wirePageCommon(Page *page)
    {
        connect(this, &Quellon::sendLimitParam, page, &Page::recvLimitParam);
        connect(this, &Quellon::sendLanguageChange, page, &Page::RecvChangeLanguage);
        connect(page, &Page::sendBootUpStatus, this, &Quellon::recvBootUpStatus);
        connect(page, SIGNAL(ExtiPage()), this, SLOT(ExitMain()));
        connect(this, &Quellon::sendLineState, page, &Page::recvLineState);
    }

    // What the window last passed on of the held link's line (LineState).
    int lineState() const { return m_lineState; }

signals:
    void sendSriealFun(DataPack str);
    // The commands of one let-go (see letGoLink), handed to the workers in
    // one call: nothing a worker writes of its own comes between them.
    void sendPackBatch(DataPackBatch batch);
    void getSerialInfoFun(SerialLinkPack str);
    void getTcpInfoFun(TcpLinkPack str);
    void sendModeDataFun(DataPack str);
    void setDevStatus(bool connectStatus, int devStatusFlag, QString cmd);
    void sendLimitParam(elcLimitParam limitParam);
    void sendLimitValue(float Volt, float Curr, float Pow, float OVP, float OCP, float OPP);
    void sendLanguageChange();
    // Before every opening of the LAN dialog: it binds and searches.
    void VKSendOperate(VkdevData parameter);
    // The program lets go of the link: each link worker drops the commands
    // still queued (connected directly, to stop the tick under way, and
    // queued, to drop what was sent before; see the workers' requestQueueDrop
    // and dropQueue).
    void dropQueuedCommands();
    // The line of the link the window holds went down, came back or fell out
    // of or into step (LineState). Sent while a link is held, on each change
    // of its line; and InStep once when the link the pages were last told
    // about ends or a new one is made, so that no page keeps the state of a
    // line that is gone. A page that asks for the link state (recvRequest) is
    // told a line that is not in step.
    void sendLineState(int state);

public slots:
    // Replies of both link workers.
    void recvSerialFun(DataPack str);
    void recvSerialInfoFun(SerialLinkPack str);
    void recvTcpInfoFun(TcpLinkPack str);
    // A link worker's line state (LineState) for its link (DataPack::Link).
    void recvLineState(int link, int state);
    // The poll tick.
    void timerTimeOut();

    // Page side.
    void recvModeDtatFun(DataPack str);
    void recvRequest();
    void recvBootUpStatus(int i);
    void recvLimitValueAck();
    void recvLimitParamAck();
    void recvAcDcMode(bool isAc);
    void ExitMain();
    // The device chosen in the LAN dialog: its address and port.
    void VKhandleResult(VkdevData str);

private slots:
    void on_comboBoxLanguage_currentIndexChanged(int index);
    void on_pushButtonHeep_clicked();
    void on_label_web_x_linkActivated(const QString &link);

    void on_comboBoxInterface_currentIndexChanged(int index);
    void on_pushButtonUpdate_clicked();
    void on_pushButtonSerialSW_clicked();
    void on_connectServer_clicked();
    void on_pushButtonSearchIP_clicked();

    void on_pushButtonEnterCCCV_clicked();
    void on_pushButtonEnterLIST_clicked();
    void on_pushButtonEnterBAT_clicked();

    void on_comboBoxPaM_currentIndexChanged(int index);
    void on_spinBoxPaAddr_editingFinished();
    void on_comboBoxPaStatus_currentIndexChanged(int index);

private:
    // Configuration and language.
    void initLanguage();
    void restoreRuntimeTexts();

    // Window command set.
    void sendCommand(const QString &key, int isRequest, int needReply, int status, const QString &cmd,
                     int pageId);
    void sendOwnCommand(const QString &key, int needReply, const QString &cmd);
    void enterRemote(bool local);
    void queryIdentity();
    void queryModel();
    void queryRemote();
    void queryAllInfo();
    void setParallel(bool on);
    void setParallelRole(int role);
    void setParallelAddress(int address);
    void queryParallel();
    void queryParallelRole();
    void queryParallelCount();
    void queryParallelAddress();

    // Link requests.
    void sendSerialLink(const QString &key, bool linkOn, int isQuery = 0);
    void sendTcpLink(const QString &key, bool linkOn);
    void requestPortList();
    // The close request of the given interface (0 serial, 1 LAN).
    void sendCloseRequest(int link);
    void sendReconnectRequest();
    void resetSerialLinkUi(bool linked);
    void resetTcpLinkUi(bool linked);
    void resetSelectedLinkUi();
    // A link is open, or an open or connect request is outstanding.
    bool linkInUse() const { return connectStatus || openingInterface >= 0; }
    // While a link is in use the interface choice stays on it (interfaceIndex,
    // by which every command is routed) and cannot be changed; the panel
    // shows that link's fields. Called whenever the link state changes.
    void holdInterfaceChoice();
    // A report that the link of the given interface is open.
    void linkOpened(int link);
    // A report that the open or connect request of the interface failed.
    void linkNotOpened(int link);

    // Dispatcher.
    void dispatchReply(const DataPack &str);
    void handleLocalMode();
    void handleMissedRemote();
    // The one way the window lets go of a link, whatever the reason (quit,
    // give-up, local mode, the operator's disconnect, a failed serial port):
    // the workers drop what they have queued; the pages switch their input
    // off while they still count the instrument as identified and are then
    // told that it is not; the resets follow (parallel operation, scaled
    // limits, model flags). Until then only the pages' input-off lines are
    // passed on to the link. Then the return to local and, with
    // `closeAtOnce`, the close request; otherwise the link closes on the
    // answer to the return to local (see dispatchReply).
    void letGoLink(bool closeAtOnce);
    // Every command for the link leaves through here; while a let-go is
    // under way it is kept for the let-go's batch (see letGoLink).
    void relayToLink(DataPack pack);
    // While identified, asks again for the identity or the model not yet
    // received on this link, one query of each at a time.
    void askMissingIdentification();
    // A new link, or none: nothing of the instrument is known and no
    // identification query is unanswered.
    void forgetIdentification();
    void checkProtection(const QString &reply);
    void showLinkLampOn();
    void showNoResponse();
    void showLinkOff();
    void clearModelFlags();
    void showMessage(const QString &text);

    // Model and limits.
    void lookupModel(const QString &model);
    void updateBatteryButton();

    // Parallel operation.
    void handleParallelReply(const DataPack &str);
    void resetParallel();
    // resetParallel, and limits scaled for parallel units back to one unit's.
    void resetParallelOnLinkLoss();
    // Limits scaled for parallel units back to one unit's; nothing is sent
    // when they are one unit's already.
    void restoreSingleUnitLimits();
    // Parallel operation turned off: unit count and limits of one unit.
    void endParallelScaling();
    void showParallelSettings();
    void updateParallelUi();
    void rescaleLimits();
    // The instrument's parallel settings (ParallelSetting bits) are to be
    // read: after the model reply, and when a change of them came back not
    // written. Each is asked while the line is in step, again on later ticks
    // when a read got no reply, a few times at most.
    void readParallelSettings(int settings);
    void askParallelSettings();
    // A reply (any status) to the query of a parallel setting.
    void parallelSettingAnswered(int setting, bool received);

    // The line state passed on to the pages goes back to InStep (a link ends
    // or a new one is made); the pages are told when they knew otherwise.
    void resetLineState();

    void clearPagePointer(int kind);

    Ui::Quellon *ui = nullptr;
    QTimer *m_pollTimer = nullptr;
    QTranslator m_translator;

    int requestedPageIndex = 0;
    int currentPageKind = NoPage;
    int interfaceIndex = 0;
    // The interface whose open or connect request is outstanding; -1 none.
    int openingInterface = -1;
    // The interface that closes on the answer to the return to local; -1
    // when no let-go has named one.
    int closingInterface = -1;
    int devStatusFlag = 0;
    bool connectStatus = false;
    bool reconnecting = false;
    int bootUpStatus = 0;
    VKDWidget *lanDialog = nullptr;
    QWidget *currentPage = nullptr;
    CCCVPage *cccvPage = nullptr;
    ListPage *listPage = nullptr;
    BATPage *batPage = nullptr;
    QString modelName;
    elcLimitParam limitParam;
    elcLimitParam baseLimitParam;
    LanguageSwitch languageSwitch;
    parallel parallelParam;
    // "PAR:NUM?" queries not yet answered, and of those the ones asked
    // before parallel operation went off, whose counts are not applied.
    static constexpr int kMaxUnitCountQueries = 16;
    int m_unitCountQueries = 0;
    int m_staleUnitCounts = 0;
    // Parallel settings whose instrument value is to be read, those asked and
    // not yet answered, and the asks left for each (state, role, address).
    enum ParallelSetting { ParallelState = 1, ParallelRole = 2, ParallelAddress = 4, AllParallelSettings = 7 };
    static constexpr int kParallelReadAsks = 4;
    int m_parallelToRead = 0;
    int m_parallelAsked = 0;
    int m_parallelAsksLeft[3] = {0, 0, 0};
    int connectCooldown = 0;
    bool acMode = false;
    int missedRemoteCount = 0;
    // letGoLink is under way: only input-off lines go to the link.
    bool lettingGo = false;
    // letGoLink collects the commands it sends in m_letGoPacks.
    bool m_collectingLetGo = false;
    QVector<DataPack> m_letGoPacks;
    // What the link held has told of the instrument: its identity (shown in
    // labelMaster) and its model; and the "*IDN?" and "*ODN?" queries handed
    // to the link and not yet answered (each is answered once, whatever the
    // status).
    bool m_identityKnown = false;
    bool m_modelKnown = false;
    int m_identityQueries = 0;
    int m_modelQueries = 0;
    // The held link's line state as last passed on to the pages.
    int m_lineState = 2;

    // Poll tick counters.
    qint64 remoteTickCounter = 0;
    qint64 pollTickCounter = 0;
    qint64 portRefreshCountdown = 0;
    int remoteMissPending = 0;
    int remoteSeen = 1;
};
