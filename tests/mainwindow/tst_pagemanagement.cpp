// The window's page stack: entering, re-entering, leaving and replacing a
// page, and the wiring a page gets. A small stand-in page carries the
// signals and slots every working page has.

#include "QuellonFixture.h"

#include <QPointer>
#include <QStackedWidget>

class FakePage : public QWidget
{
    Q_OBJECT
public:
    // Each status the page receives, oldest first; the tests read the newest with last().
    QList<StatusMessage> statuses;
    QList<DataPack> replies;
    QList<elcLimitParam> limits;
    // Counts language-change calls; a count of exactly 1 after one combo change shows the signal
    // is connected once.
    int languageChanges = 0;

signals:
    void getDevStatus();
    void sendCommand(DataPack str);
    void getLimitParam();
    void sendBootUpStatus(int);
    void ExtiPage();

public slots:
    void receDevFun(bool c, int d, QString cmd) { statuses << StatusMessage{c, d, cmd}; }
    void recvSerialFun(DataPack str) { replies << str; }
    void recvLimitParam(elcLimitParam l) { limits << l; }
    void RecvChangeLanguage() { ++languageChanges; }
    void recvLineState(int) {}
};

class tst_PageManagement : public QObject
{
    Q_OBJECT

private slots:
    void enterWiresThePage();
    void reenterSendsStartAgain();
    void exitKeepsThePageWired();
    void otherKindReplacesThePage();

private:
    // Returns the new page only if enterPage called the factory; when the window reuses a page of
    // that kind, made stays null. The QPointer also goes null once the page is deleted.
    QPointer<FakePage> enter(QuellonFixture &f, int kind)
    {
        QPointer<FakePage> made;
        Quellon *w = f.window.get();
        // The factory captures the local made by reference, so it is only valid while enterPage is
        // running.
        f.window->enterPage(kind, [&made, w]() -> QWidget * {
            auto *page = new FakePage;
            made = page;
            QObject::connect(w, &Quellon::setDevStatus, page, &FakePage::receDevFun);
            QObject::connect(page, &FakePage::getDevStatus, w, &Quellon::recvRequest);
            QObject::connect(w, &Quellon::sendModeDataFun, page, &FakePage::recvSerialFun);
            QObject::connect(page, &FakePage::sendCommand, w, &Quellon::recvModeDtatFun);
            QObject::connect(page, &FakePage::getLimitParam, w, &Quellon::recvLimitParamAck);
            w->wirePageCommon(page);
            return page;
        });
        return made;
    }
    QStackedWidget *stack(QuellonFixture &f) { return f.widget<QStackedWidget>("stackedWidgetPower"); }
};

void tst_PageManagement::enterWiresThePage()
{
    QuellonFixture f;
    // Before any page is entered, the stack holds 4 widgets and shows index 0.
    QCOMPARE(stack(f)->currentIndex(), 0);
    QCOMPARE(stack(f)->count(), 4);
    QPointer<FakePage> page = enter(f, Quellon::StaticModePageKind);
    QVERIFY(page);
    // Either no parent or the stack is accepted; both pass.
    QVERIFY(!page->parent() || page->parent() == stack(f)); // owned by the stack now
    QCOMPARE(stack(f)->currentIndex(), 1);
    QCOMPARE(stack(f)->currentWidget(), page.data());

    // The page asks for the status and the limits.
    f.identify("KTR1542");
    emit page->getDevStatus();
    QCOMPARE(page->statuses.last().cmd, QString("START"));
    QVERIFY(page->statuses.last().connectStatus);
    QCOMPARE(page->statuses.last().devStatusFlag, 1);
    emit page->getLimitParam();
    QCOMPARE(page->limits.last().limitMaxCurr, 20.0f);

    // Its commands reach the workers stamped with the link; its replies come back.
    f.sent->clear();
    emit page->sendCommand(makeRequestPack("CC:CURR:L", 1, "CURR?\n", 1));
    QCOMPARE(f.sent->datas(), QStringList{"CURR?\n"});
    // The reply's tag and last argument match the request above, so it is routed to this page.
    f.window->recvSerialFun(QuellonFixture::reply("CC:CURR:L", "1.5\n", 0, 1));
    QCOMPARE(page->replies.size(), 1);

    // Boot-up status: the all-values query follows it.
    emit page->sendBootUpStatus(1);
    // The list is cleared after the emit, so only queries sent during the next two ticks are
    // counted.
    f.sent->clear();
    f.tick(2);
    QVERIFY(f.sent->datas().contains("MEAS:ALL:INFO?\n"));

    f.widget<QComboBox>("comboBoxLanguage")->setCurrentIndex(1);
    QCOMPARE(page->languageChanges, 1);
}

void tst_PageManagement::reenterSendsStartAgain()
{
    QuellonFixture f;
    QPointer<FakePage> page = enter(f, Quellon::ListPageKind);
    // Cleared so that the single status counted below comes from the re-entry alone.
    page->statuses.clear();
    QPointer<FakePage> again = enter(f, Quellon::ListPageKind);
    QVERIFY(!again); // no new page
    QCOMPARE(page->statuses.size(), 1);
    QCOMPARE(page->statuses.last().cmd, QString("START"));
    QCOMPARE(stack(f)->currentWidget(), page.data());
}

void tst_PageManagement::exitKeepsThePageWired()
{
    QuellonFixture f;
    QPointer<FakePage> page = enter(f, Quellon::BatteryPageKind);
    QCOMPARE(stack(f)->currentIndex(), 3);
    // Leaving returns the stack to index 0, but the page is kept and stays connected: the reply
    // below still reaches it.
    emit page->ExtiPage();
    QCOMPARE(stack(f)->currentIndex(), 0);
    QVERIFY(page);
    f.window->recvSerialFun(QuellonFixture::reply("SYS:BAT:M", "1\n", 0, 2));
    QCOMPARE(page->replies.size(), 1);
    // The same button shows it again with a fresh START.
    page->statuses.clear();
    // The return value is ignored; the check below shows the old page was shown again.
    enter(f, Quellon::BatteryPageKind);
    QCOMPARE(stack(f)->currentWidget(), page.data());
    QCOMPARE(page->statuses.last().cmd, QString("START"));
}

void tst_PageManagement::otherKindReplacesThePage()
{
    QuellonFixture f;
    QPointer<FakePage> first = enter(f, Quellon::StaticModePageKind);
    // Return to the home index before entering a page of another kind.
    f.window->ExitMain();
    QPointer<FakePage> second = enter(f, Quellon::ListPageKind);
    QVERIFY(second);
    QCOMPARE(stack(f)->currentWidget(), second.data());
    QCOMPARE(stack(f)->currentIndex(), 2);
    QCOMPARE(stack(f)->indexOf(first), -1);
    // 4 initial widgets plus one page gives 5, so the list page took the static page's place
    // instead of being added alongside it.
    QCOMPARE(stack(f)->count(), 5);

    // The old page is no longer wired and goes with the event loop.
    QVERIFY(first);
    first->statuses.clear();
    f.sent->clear();
    emit first->sendCommand(makeRequestPack("CC:CURR:L", 0, "CURR 1\n", 1));
    emit first->getDevStatus();
    emit first->ExtiPage();
    // None of the old page's signals do anything now: nothing is sent, no status comes back, and
    // the stack stays on index 2.
    QVERIFY(f.sent->packs.isEmpty());
    QVERIFY(first->statuses.isEmpty());
    QCOMPARE(stack(f)->currentIndex(), 2);
    // A late reply of the old page reaches neither page; the new page's do.
    f.window->recvSerialFun(QuellonFixture::reply("CC:CURR:L", "1.5\n", 0, 1));
    QVERIFY(first->replies.isEmpty());
    QVERIFY(second->replies.isEmpty());
    f.window->recvSerialFun(QuellonFixture::reply("LIST:LOAD:L", "ON\n", 0, 3));
    QVERIFY(first->replies.isEmpty());
    QCOMPARE(second->replies.size(), 1);

    // Run the pending deferred deletions; the old page was queued for deletion, so its QPointer
    // becomes null while the new page stays.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);
    QVERIFY(second);
}

QTEST_MAIN(tst_PageManagement)
#include "tst_pagemanagement.moc"
