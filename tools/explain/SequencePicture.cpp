// Laid out in two passes: the recorded calls become rows (one arrow or note each), then the
// rows, the lifelines and the bars are drawn. Each arrow's group carries the kind of step it
// shows (data-kind), so a test can hold the picture against the record.
#include "SequencePicture.h"

#include <map>

#include "Svg.h"

namespace explain {
namespace {

using hostemu::HostEvent;

// Turns a recorded run into an SVG sequence diagram. rowsOf flattens the calls and their steps
// into a list of rows with fixed y positions; the span functions scan that list for opening and
// closing rows, and drawRow then draws each row over the bars. The passes are joined by the kind
// strings and by isReturn, so a kind renamed in rowsOf must be renamed in the span functions too.
// Rows point into the RecordedRun, which must stay alive until drawing is done. Lane values serve
// as indexes into laneX and the head names.
enum Lane { hostLane, moduleLane, dialogLane };
// Centre x of each lane, in the order of the Lane values. A head is 190 wide, so the last one ends
// at 870 + 95 = 965, inside pictureWidth.
constexpr double laneX[] = {120, 540, 870};
constexpr double pictureWidth = 1000;
// The heads end at y 94, and the first call's activation box starts 6 above its row, at 104, so
// the two do not touch.
constexpr double firstRowY = 110;
constexpr double rowHeight = 24;

// from and to have no default, so rows are made through arrow() or returnArrow(). Equal lanes mean
// a boxed note instead of an arrow.
struct Row {
    // Also empty for dialog actions and dialog returns; drawRow then writes neither data-kind nor
    // the extra attributes.
    std::string kind;  // data-kind of the step it shows; empty for a note
    Lane from, to;
    std::string label;
    bool isReturn = false;
    std::string note;                  // a second line under the arrow
    std::string attributes;            // more data for the test
    // Points into the recorded run and is not owned. It stays null for calls, results, dialog rows
    // and notes, which lockedSpans skips.
    const HostEvent* event = nullptr;  // the callback it shows
    // Set at the end of rowsOf, once all rows are in place; it is the baseline of the label, with
    // the arrow 4 below it.
    double y = 0;
};

Row arrow(const std::string& kind, Lane from, Lane to, const std::string& label) {
    Row row;
    row.kind = kind;
    row.from = from;
    row.to = to;
    row.label = label;
    return row;
}

// isReturn does more than pick the dashed style: dialogSpans also uses it to find the row that
// closes a dialog.
Row returnArrow(const std::string& kind, Lane from, Lane to, const std::string& label) {
    Row row = arrow(kind, from, to, label);
    row.isReturn = true;
    return row;
}

// Written as top,left,bottom,right without spaces, so a rectangle 48 wide and 64 high at the
// origin gives "0,0,64,48".
std::string corners(const Rect& rect) {
    return std::to_string(rect.top) + "," + std::to_string(rect.left) + "," +
           std::to_string(rect.bottom) + "," + std::to_string(rect.right);
}

// Only four zeros count as empty. A rectangle such as 5,5,5,5 has no area but is still treated as
// set.
bool isEmpty(const Rect& rect) {
    return rect.top == 0 && rect.left == 0 && rect.bottom == 0 && rect.right == 0;
}

std::string resultText(OSErr result) {
    switch (result) {
        case noErr:
            return "noErr (0)";
        case userCanceledErr:
            return "userCanceledErr (-128)";
        default:
            return std::to_string(result);
    }
}

// What the host reads in the record once the call is back, where it decides the next call.
std::string noteAfter(const RecordedCall& call) {
    if (call.selector == filterSelectorPrepare) {
        return "maxSpace " + std::to_string(call.maxSpace) + ", bufferSpace " +
               std::to_string(call.bufferSpace) + ": it wants no memory of its own";
    }
    if (call.selector == filterSelectorStart) {
        // All three must be zero for the run to count as finished; a single rectangle left set is
        // enough for the Continue note.
        bool done = isEmpty(call.inRect) && isEmpty(call.outRect) && isEmpty(call.maskRect);
        return done ? "inRect, outRect, maskRect all empty: no more data, so no Continue"
                    : "request rectangles still set: the host sends Continue";
    }
    // An empty note keeps the row at its normal height in rowsOf and makes drawRow leave out the
    // second line.
    return "";
}

// Starts from a blank arrow from module to host, and the switch fills in the kind and label that
// later passes and the data-kind attribute depend on.
Row eventRow(const HostEvent& event) {
    Row row = arrow("", moduleLane, hostLane, "");
    // Keeps the address of the caller's event, so callers must pass the event stored in the run,
    // not a temporary copy.
    row.event = &event;
    switch (event.kind) {
        case HostEvent::allocate:
            row.kind = "allocate";
            row.label = "allocateProc(" + std::to_string(event.size) + ") → a new block";
            break;
        case HostEvent::lock:
            row.kind = "lock";
            row.label = "lockProc(parameters) → the block's address";
            break;
        case HostEvent::unlock:
            row.kind = "unlock";
            row.label = "unlockProc(parameters)";
            break;
        case HostEvent::advanceState:
            row.kind = "advanceState";
            row.label =
                "advanceState(): in " + describe(event.inRect) + ", out " + describe(event.outRect);
            row.attributes = attribute("data-in", corners(event.inRect)) +
                             attribute("data-out", corners(event.outRect));
            break;
        case HostEvent::progress:
            row.kind = "progress";
            row.label = "progressProc(" + std::to_string(event.done) + ", " +
                        std::to_string(event.total) + ")";
            break;
    }
    return row;
}

// Pushes one opening row, one row per delivered action, an EndDialog row if the dialog ended, and
// a return row. Two actions and an ended dialog make 1 + 2 + 1 + 1 = 5 rows.
void addDialogRows(std::vector<Row>& rows, const ShownDialog& dialog) {
    rows.push_back(arrow("dialog", moduleLane, dialogLane,
                         "DialogBoxParamA(\"" + dialog.templateName + "\")"));
    for (const std::string& action : dialog.actionsDelivered) {
        rows.push_back(arrow("", dialogLane, moduleLane, action));
    }
    if (dialog.ended) {
        rows.push_back(arrow("", moduleLane, dialogLane, "EndDialog(dialog, 0)"));
    }
    // Pushed whether or not the dialog ended, because dialogSpans needs a return from the dialog
    // lane to close the span.
    rows.push_back(returnArrow("", dialogLane, moduleLane, "DialogBoxParamA returns"));
}

// Each call becomes a "call" row, its steps in recorded order and a "result" row. callSpans and
// lentSpans rely on this bracketing.
std::vector<Row> rowsOf(const RecordedRun& run) {
    std::vector<Row> rows;
    // Counts across the whole run and not per call, since run.tiles is a single list for all
    // calls.
    size_t tilesSeen = 0;
    for (const RecordedCall& call : run.calls) {
        std::string record = call.selector == filterSelectorAbout ? "AboutRecord" : "FilterRecord";
        rows.push_back(arrow("call", hostLane, moduleLane,
                             "ENTRYPOINT(" + std::string(selectorName(call.selector)) + " = " +
                                 std::to_string(call.selector) + ", " + record + ")"));
        rows.back().attributes = attribute("data-selector", call.selector);
        for (const CallStep& step : call.steps) {
            // A dialog step is drawn from step.dialog alone; the continue keeps step.event from
            // being read for it.
            if (step.kind == CallStep::shownDialog) {
                addDialogRows(rows, step.dialog);
                continue;
            }
            rows.push_back(eventRow(step.event));
            // The kernel runs between the request and the progress report; its output buffer
            // was kept when the tile was reported done.
            if (step.event.kind == HostEvent::advanceState && tilesSeen < run.tiles.size()) {
                // Using the module lane at both ends makes drawRow draw a box. With three
                // advanceState events and two kept tiles, only the first two requests get this
                // note.
                rows.push_back(
                    arrow("", moduleLane, moduleLane, "kernel: inData → outData, mirrored"));
                ++tilesSeen;
            }
        }
        rows.push_back(
            returnArrow("result", moduleLane, hostLane, "result " + resultText(call.result)));
        rows.back().note = noteAfter(call);
    }
    double y = firstRowY;
    for (Row& row : rows) {
        // The first call still has y equal to firstRowY, so it gets no extra gap.
        if (row.kind == "call" && y > firstRowY) {
            y += rowHeight / 2;  // a little air between calls
        }
        row.y = y;
        // A note needs 14 more, as its text sits 20 below the label. A call at 110 followed by a
        // result with a note at 134 moves y to 172, and the next call lands at 172 + 12 = 184.
        y += row.note.empty() ? rowHeight : rowHeight + 14;
    }
    return rows;
}

// The class names must match those the draw functions pass. A rect whose class has no rule falls
// back to SVG's black fill, and a line without a stroke is not visible at all. The #arrowhead
// marker is defined in sequencePicture.
std::string style() {
    return "text { font-family: sans-serif; font-size: 12px; fill: #222; } "
           ".title { font-size: 17px; font-weight: bold; } "
           ".caption { font-size: 13px; } "
           ".head { fill: #eef1f5; stroke: #555; } "
           ".head-text { font-size: 13px; font-weight: bold; text-anchor: middle; } "
           ".lifeline { stroke: #999; stroke-dasharray: 4 4; } "
           ".active { fill: #f7f7f7; stroke: #777; } "
           ".arrow { stroke: #222; marker-end: url(#arrowhead); } "
           ".return { stroke: #555; stroke-dasharray: 5 3; marker-end: url(#arrowhead); } "
           ".label { text-anchor: middle; } "
           ".note { fill: #fffbe6; stroke: #c9b458; } "
           ".note-text { font-style: italic; fill: #555; text-anchor: middle; } "
           ".locked { fill: #e8913a; } "
           ".lent { fill: #4a86c5; }";
}

void drawHeads(Svg& svg, double bottom) {
    const char* names[] = {"Host (the emulator)", "Vorn2.8bf: ENTRYPOINT", "Dialog manager"};
    for (int lane = 0; lane < 3; ++lane) {
        // Half of 190 is 95, which centres the box on its lane; the lifeline starts at its lower
        // edge, 66 + 28 = 94.
        svg.rect(laneX[lane] - 95, 66, 190, 28, attribute("class", "head"));
        svg.text(laneX[lane], 85, names[lane], attribute("class", "head-text"));
        svg.line(laneX[lane], 94, laneX[lane], bottom, attribute("class", "lifeline"));
    }
}

// The span of rows from each opening step to the step that closes it.
struct Span {
    // Both are plain row positions; whoever draws the span adds its own padding.
    double top, bottom;
};

// A span opens with no height and gets its bottom from the result row. A "result" must therefore
// follow its "call", or spans.back() has no span to close.
std::vector<Span> callSpans(const std::vector<Row>& rows) {
    std::vector<Span> spans;
    for (const Row& row : rows) {
        if (row.kind == "call") {
            spans.push_back({row.y, row.y});
        } else if (row.kind == "result") {
            spans.back().bottom = row.y;
        }
    }
    return spans;
}

// Action rows also leave the dialog lane, but they are not returns, so only the final
// "DialogBoxParamA returns" row closes the span.
std::vector<Span> dialogSpans(const std::vector<Row>& rows) {
    std::vector<Span> spans;
    for (const Row& row : rows) {
        if (row.kind == "dialog") {
            spans.push_back({row.y, row.y});
        } else if (row.isReturn && row.from == dialogLane) {
            spans.back().bottom = row.y;
        }
    }
    return spans;
}

// From lockProc to the matching unlockProc; a block still locked at the end stays so.
std::vector<Span> lockedSpans(const std::vector<Row>& rows) {
    std::vector<Span> spans;
    // Counts outstanding locks per buffer, so nested locks make one bar: lock, lock, unlock,
    // unlock counts 1, 2, 1, 0 and spans from the first lock to the last unlock. An unlock without
    // a lock is ignored and never takes the count below zero.
    std::map<BufferID, int> locks;
    std::map<BufferID, double> lockedAt;
    for (const Row& row : rows) {
        if (row.event == nullptr) {
            continue;
        }
        const HostEvent& event = *row.event;
        if (event.kind == HostEvent::lock && locks[event.buffer]++ == 0) {
            lockedAt[event.buffer] = row.y;
        } else if (event.kind == HostEvent::unlock && locks[event.buffer] > 0 &&
                   --locks[event.buffer] == 0) {
            spans.push_back({lockedAt[event.buffer], row.y});
        }
    }
    // Whatever is still locked gets a bar down to the last row.
    for (const auto& [buffer, count] : locks) {
        if (count > 0) {
            spans.push_back({lockedAt[buffer], rows.back().y});
        }
    }
    return spans;
}

// A tile's buffers are the host's from one advanceState to the next, or to the end of the call.
std::vector<Span> lentSpans(const std::vector<Row>& rows) {
    std::vector<Span> spans;
    bool lent = false;
    for (const Row& row : rows) {
        bool ends = row.kind == "advanceState" || row.kind == "result";
        // Close the old span before opening a new one, because an advanceState does both; in the
        // other order it would close the span it had just opened. Requests at 200 and 248 with a
        // result at 296 give the spans 200 to 248 and 248 to 296.
        if (lent && ends) {
            spans.back().bottom = row.y;
            lent = false;
        }
        if (row.kind == "advanceState") {
            spans.push_back({row.y, row.y});
            lent = true;
        }
    }
    return spans;
}

// Bars run from arrow to arrow; a small gap keeps two spans that meet apart.
void drawBars(Svg& svg, const std::vector<Span>& spans, double x, double width,
              const std::string& cssClass) {
    for (const Span& span : spans) {
        // For spans 200 to 248 and 248 to 296, the first bar covers 205 to 251 and the second
        // starts at 253, which leaves a gap of 2.
        svg.rect(x - width / 2, span.top + 5, width, span.bottom - span.top - 2,
                 attribute("class", cssClass));
    }
}

void drawRow(Svg& svg, const Row& row) {
    std::string group = attribute("class", "step");
    if (!row.kind.empty()) {
        group += attribute("data-kind", row.kind) + row.attributes;
    }
    svg.openGroup(group);
    double from = laneX[row.from];
    double to = laneX[row.to];
    if (row.from == row.to) {
        // The box starts 14 right of the lane and is 230 wide, so its text is centred at 14 + 115
        // = 129. This path returns early and has to close the group itself.
        svg.rect(from + 14, row.y - 10, 230, 18, attribute("class", "note"));
        svg.text(from + 129, row.y + 3, row.label, attribute("class", "note-text"));
        svg.closeGroup();
        return;
    }
    // Pulls both ends in by 10, while an activation box reaches 8 from its lane. From host to
    // module the line runs from 130 to 530; going back it runs from 530 to 130.
    double inset = to > from ? -10 : 10;  // stop short of the activation box
    svg.line(from - inset, row.y + 4, to + inset, row.y + 4,
             attribute("class", row.isReturn ? "return" : "arrow"));
    svg.text((from + to) / 2, row.y, row.label, attribute("class", "label"));
    if (!row.note.empty()) {
        svg.text((from + to) / 2, row.y + 20, row.note, attribute("class", "note-text"));
    }
    svg.closeGroup();
}

// The swatches reuse the bar classes and so follow their colours. The extra "swatch" class has no
// style rule; it tells them apart from real bars in the markup.
void drawLegend(Svg& svg, double top) {
    svg.rect(24, top - 11, 10, 14, attribute("class", "locked swatch"));
    svg.text(42, top, "the parameter block is locked: the module holds a pointer into it",
             attribute("class", "caption"));
    svg.rect(24, top + 9, 10, 14, attribute("class", "lent swatch"));
    svg.text(42, top + 20,
             "a tile is lent: inData and outData are valid until the next advanceState or the "
             "end of the call",
             attribute("class", "caption"));
}

}  // namespace

// Needs a run with at least one recorded call, because the height of the picture is taken from the
// last row.
std::string sequencePicture(const RunSetup& setup, const RecordedRun& run) {
    std::vector<Row> rows = rowsOf(run);
    // Leaves room for a note under the last row; the 50 added to the height below holds the two
    // legend lines.
    double bottom = rows.back().y + rowHeight + 14;
    double height = bottom + 50;
    std::string title = "One run of the filter, call by call";
    Svg svg(pictureWidth, height, title, style());
    // refX 10 puts the tip of the head exactly at the end of the line, and orient auto turns it,
    // so one marker serves arrows in both directions.
    svg.markup(
        "<defs><marker id=\"arrowhead\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" "
        "markerWidth=\"7\" markerHeight=\"7\" orient=\"auto\"><path d=\"M0,0 L10,5 L0,10 z\" "
        "fill=\"#222\"/></marker></defs>");
    svg.text(24, 30, title, attribute("class", "title"));
    const Rect& f = run.filterRect;
    svg.text(24, 52,
             "A " + std::to_string(setup.image.width()) + " × " +
                 std::to_string(setup.image.height()) + " image, filter rectangle " + describe(f) +
                 ", mirrored " + std::string(directionWord(setup.direction)) +
                 ". Every arrow is a call the emulator recorded, in order.",
             attribute("class", "caption"));
    // SVG paints later elements over earlier ones, so the order matters: lifelines, activation
    // boxes, bars, then arrows and labels on top.
    drawHeads(svg, bottom);
    for (const Span& span : callSpans(rows)) {
        // Reaches 6 above the call row and 12 below the result row, enough to take in both arrows.
        // Rows at 110 and 134 give a box from 104 to 146.
        svg.rect(laneX[moduleLane] - 8, span.top - 6, 16, span.bottom - span.top + 18,
                 attribute("class", "active"));
    }
    for (const Span& span : dialogSpans(rows)) {
        svg.rect(laneX[dialogLane] - 8, span.top - 6, 16, span.bottom - span.top + 18,
                 attribute("class", "active"));
    }
    drawBars(svg, lockedSpans(rows), laneX[hostLane], 10, "locked");
    // Only 6 wide, so it lies inside the 16 wide activation box, which has to be drawn first.
    drawBars(svg, lentSpans(rows), laneX[moduleLane], 6, "lent");
    for (const Row& row : rows) {
        drawRow(svg, row);
    }
    drawLegend(svg, bottom + 16);
    return svg.finish();
}

}  // namespace explain
