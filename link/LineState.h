#pragma once

// What a link worker knows of its line to the instrument, reported to the
// main window whenever it changes (sendLineState) and passed on by the
// window to the page shown while it holds that link.
namespace LineState {
enum Value {
    // The link is held but carries nothing: the TCP connection is lost (the
    // worker is connecting again) or the serial port is not open. Commands
    // come back NotWritten; an "INP OFF" among them goes out first once the
    // line is back.
    Down = 0,
    // Connected, but the replies cannot be told apart yet (the identity is
    // still being learnt, a reply did not come, or a line did not fit its
    // query): queries wait unwritten until the line is in step (as long as
    // the instrument answers, else they come back NoReply after a few
    // seconds); settings are written.
    OutOfStep = 1,
    // Each reply is known to answer its own query.
    InStep = 2,
};
}
