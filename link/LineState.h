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
    // Connected, but the replies cannot be told apart yet (a reply did not
    // come, or a line came that no query asked for): queries come back
    // NoReply without being written, settings are written.
    OutOfStep = 1,
    // Each reply is known to answer its own query.
    InStep = 2,
};
}
