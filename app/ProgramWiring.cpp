/*
 * Connects the main window to the serial and TCP link workers, and takes the program's threads
 * down at exit. Requests and batches from the window go to both workers alike. Both workers'
 * replies and line states come back into the same window slots. Quitting keeps an order: the
 * window lets its link go, the workers are asked to stop, each running worker's shutdown runs on
 * its own thread while the caller waits, and only then are the event loops ended and joined.
 */
#include "ProgramWiring.h"

#include "Quellon.h"
#include "TcpPort.h"
#include "serialPort.h"

#include <QThread>

void connectWindowAndWorkers(Quellon *w, serialPort *serial, TcpPort *tcp)
{
    QObject::connect(w, &Quellon::sendSriealFun, serial, &serialPort::recvPackFun);
    QObject::connect(serial, &serialPort::sendPackFun, w, &Quellon::recvSerialFun);
    QObject::connect(w, &Quellon::getSerialInfoFun, serial, &serialPort::getSerialInfoFun);
    QObject::connect(serial, &serialPort::sendSerialInfo, w, &Quellon::recvSerialInfoFun);
    QObject::connect(w, &Quellon::sendSriealFun, tcp, &TcpPort::recvPackFun);
    QObject::connect(w, &Quellon::sendPackBatch, serial, &serialPort::recvPackBatch);
    QObject::connect(w, &Quellon::sendPackBatch, tcp, &TcpPort::recvPackBatch);
    QObject::connect(tcp, &TcpPort::sendPackFun, w, &Quellon::recvSerialFun);
    QObject::connect(w, &Quellon::getTcpInfoFun, tcp, &TcpPort::getTcpInfoFun);
    QObject::connect(tcp, &TcpPort::sendTcpInfo, w, &Quellon::recvTcpInfoFun);
    QObject::connect(serial, &serialPort::sendLineState, w, &Quellon::recvLineState);
    QObject::connect(tcp, &TcpPort::sendLineState, w, &Quellon::recvLineState);

    // The direct call first: the queued one must find the request made.
    QObject::connect(w, &Quellon::dropQueuedCommands, serial, [serial] { serial->requestQueueDrop(); },
                     Qt::DirectConnection);
    // Auto connection: this call is queued when the worker lives on another thread, so dropQueue
    // runs there after requestQueueDrop has already run here.
    QObject::connect(w, &Quellon::dropQueuedCommands, serial, &serialPort::dropQueue);
    QObject::connect(w, &Quellon::dropQueuedCommands, tcp, [tcp] { tcp->requestQueueDrop(); },
                     Qt::DirectConnection);
    QObject::connect(w, &Quellon::dropQueuedCommands, tcp, &TcpPort::dropQueue);
}

void quitProgramThreads(Quellon &w, QThread &third, QThread &serialThread, serialPort &serialWorker,
                        QThread &tcpThread, TcpPort &tcpWorker)
{
    w.releaseLink();
    serialWorker.requestStop();
    tcpWorker.requestStop();
    // A blocking queued call returns only once the worker's thread runs it, so it is made only
    // while that thread is running.
    if (serialThread.isRunning())
        QMetaObject::invokeMethod(&serialWorker, "shutdown", Qt::BlockingQueuedConnection);
    if (tcpThread.isRunning())
        QMetaObject::invokeMethod(&tcpWorker, "shutdown", Qt::BlockingQueuedConnection);
    // The loops end only after the shutdowns, so each shutdown still had a loop to run in; wait()
    // then joins each thread.
    for (QThread *t : {&third, &serialThread, &tcpThread}) {
        t->quit();
        t->wait();
    }
}
