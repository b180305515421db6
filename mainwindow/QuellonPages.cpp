// The working pages: entering one, its wiring to the window, and leaving it.

#include "Quellon.h"
#include "ui_Quellon.h"

#include "BATPage.h"
#include "CCCVPage.h"
#include "LineState.h"
#include "ListPage.h"
#include "QuellonConstants.h"

#include <QDebug>

// Shows the page of the given kind in the stacked widget. A page that is already current is kept
// as it is. Otherwise the current page is torn down and a new one is built by `create`, with the
// page kind used as its stack index.
void Quellon::enterPage(int kind, const std::function<QWidget *()> &create)
{
    // The request is recorded before any early return, so it holds even when no page ends up
    // built.
    requestedPageIndex = kind;
    if (currentPageKind == kind) {
        // Re-entering the current page builds nothing: it only resends the link status with
        // kCmdStart so the page can refresh itself.
        emit setDevStatus(connectStatus, devStatusFlag, kCmdStart);
        ui->stackedWidgetPower->setCurrentIndex(kind);
        return;
    }
    if (currentPageKind != NoPage && currentPage) {
        // Both directions are cut before deletion, so the leaving page neither hears the window
        // nor reaches it while it waits for deleteLater.
        disconnect(currentPage, nullptr, this, nullptr);
        disconnect(this, nullptr, currentPage, nullptr);
        ui->stackedWidgetPower->removeWidget(currentPage);
        // deleteLater defers destruction to the event loop, so a page whose own signal led here is
        // not destroyed under its own call.
        currentPage->deleteLater();
        // The typed pointer (cccvPage, listPage or batPage) is nulled so nothing keeps reaching
        // the page being deleted.
        clearPagePointer(currentPageKind);
        currentPage = nullptr;
        currentPageKind = NoPage;
    }
    // With an empty factory or a null result, the old page is already gone and currentPageKind
    // stays NoPage.
    QWidget *page = create ? create() : nullptr;
    if (!page)
        return;
    currentPage = page;
    // The page goes in at position `kind`, the same index the next line shows.
    ui->stackedWidgetPower->insertWidget(kind, page);
    ui->stackedWidgetPower->setCurrentIndex(kind);
    currentPageKind = kind;
}

void Quellon::clearPagePointer(int kind)
{
    // Kinds other than the three pages leave every typed pointer as it is.
    switch (kind) {
    case StaticModePageKind: cccvPage = nullptr; break;
    case ListPageKind: listPage = nullptr; break;
    case BatteryPageKind: batPage = nullptr; break;
    default: break;
    }
}

void Quellon::on_pushButtonEnterCCCV_clicked()
{
    // The factory runs only when the current page is of another kind. It sets the typed pointer
    // first, then wires status and data both ways.
    enterPage(StaticModePageKind, [this]() -> QWidget * {
        auto *page = new CCCVPage;
        cccvPage = page;
        connect(this, &Quellon::setDevStatus, page, &CCCVPage::CVreceDevFun);
        // A page asking for status is answered by recvRequest, which broadcasts setDevStatus back
        // to it.
        connect(page, &CCCVPage::CVgetDevStatus, this, &Quellon::recvRequest);
        connect(this, &Quellon::sendModeDataFun, page, &CCCVPage::CVrecvSerialFun);
        connect(page, &CCCVPage::CVsendSriealFun, this, &Quellon::recvModeDtatFun);
        connect(page, &CCCVPage::getLimitParam, this, &Quellon::recvLimitParamAck);
        connect(page, &CCCVPage::sendAcDcMode, this, &Quellon::recvAcDcMode);
        wirePageCommon(page);
        return page;
    });
}

void Quellon::on_pushButtonEnterLIST_clicked()
{
    enterPage(ListPageKind, [this]() -> QWidget * {
        auto *page = new ListPage;
        listPage = page;
        connect(this, &Quellon::setDevStatus, page, &ListPage::LISTreceDevFun);
        connect(page, &ListPage::LISTgetDevStatus, this, &Quellon::recvRequest);
        connect(this, &Quellon::sendModeDataFun, page, &ListPage::LISTrecvSerialFun);
        connect(page, &ListPage::LISTsendSriealFun, this, &Quellon::recvModeDtatFun);
        // Only the list page reports through getLimitValue. Its acknowledgement still resends the
        // same limitParam.
        connect(page, &ListPage::getLimitValue, this, &Quellon::recvLimitValueAck);
        wirePageCommon(page);
        return page;
    });
}

void Quellon::on_pushButtonEnterBAT_clicked()
{
    enterPage(BatteryPageKind, [this]() -> QWidget * {
        auto *page = new BATPage;
        batPage = page;
        connect(this, &Quellon::setDevStatus, page, &BATPage::BATreceDevFun);
        connect(page, &BATPage::BATgetDevStatus, this, &Quellon::recvRequest);
        connect(this, &Quellon::sendModeDataFun, page, &BATPage::BATrecvSerialFun);
        connect(page, &BATPage::BATsendSriealFun, this, &Quellon::recvModeDtatFun);
        connect(page, &BATPage::getLimitParam, this, &Quellon::recvLimitParamAck);
        wirePageCommon(page);
        return page;
    });
}

void Quellon::ExitMain()
{
    // Only the stack index changes here. The current page stays alive, wired and recorded, so
    // entering it again only shows it.
    requestedPageIndex = 0;
    ui->stackedWidgetPower->setCurrentIndex(0);
}

void Quellon::recvRequest()
{
    // setDevStatus is connected only to the current page, since pages that were left have been
    // disconnected.
    emit setDevStatus(connectStatus, devStatusFlag, kCmdStart);
    // A page made while the line is down or out of step learns it here.
    if (connectStatus && m_lineState != LineState::InStep)
        emit sendLineState(m_lineState);
}

void Quellon::recvBootUpStatus(int i)
{
    // The poll tick sends the all-info query only while this value is 1.
    bootUpStatus = i;
    qDebug() << "bootUpStatus" << i << bootUpStatus;
}
