// Two panels over the same image: on the left the output tiles at their outRect, on the right
// the input tiles at their inRect, each numbered in the order of the requests. Shapes are drawn
// in host coordinates inside a scaled group, so a rectangle's attributes are the request itself.
#include "TilePicture.h"

#include <algorithm>

#include "Svg.h"

namespace explain {
namespace {

using hostemu::HostEvent;

// Draws the tile requests of a run as an SVG page with two panels, a legend and a table. planFrom
// gathers the rectangles, the requests and the scale into a Plan, which the draw functions only
// read. Its shrink value ties the parts together: drawPanel scales host coordinates down by it,
// and styleFor enlarges the panel's strokes and fonts by it, so they keep their size on the page.
// A tile's number is its position in plan.requests plus one, in both panels and in the table.
constexpr int32 panelWidth = 400;  // the most a panel takes on the page
constexpr int32 panelHeight = 300;
constexpr int32 margin = 20;
constexpr int32 panelGap = 40;
constexpr int32 panelTop = 118;
constexpr int32 tableRow = 18;

// Width comes first here, although the rectangles themselves are listed with top first.
std::string size(const Rect& rect) {
    return std::to_string(widthOf(rect)) + "×" + std::to_string(heightOf(rect));
}

// Rounds up for a of zero or more and b above zero: 400 / 400 gives 1, 401 / 400 gives 2.
int32 ceilDivide(int32 a, int32 b) { return (a + b - 1) / b; }

// What the whole picture is drawn from.
struct Plan {
    Rect image;  // in host coordinates
    Rect filter;
    std::vector<HostEvent> requests;
    int32 tileWidth, tileHeight;  // the largest tile: the grid's step
    int32 shrink;                 // host pixels per picture pixel
};

// Everything later steps need is worked out here, and a run without requests ends in an
// ExplainError before any drawing starts.
Plan planFrom(const RunSetup& setup, const RecordedRun& run) {
    Plan plan;
    const hostemu::HostConfig& config = setup.config;
    // Bottom and right are origin plus size, so they lie one past the last pixel: top 10 and
    // height 300 give bottom 310. The sums are ints, which brace initialisation will not narrow
    // without the casts, and they must fit in an int16.
    plan.image = Rect{config.imageTop, config.imageLeft,
                      static_cast<int16>(config.imageTop + setup.image.height()),
                      static_cast<int16>(config.imageLeft + setup.image.width())};
    plan.filter = run.filterRect;
    plan.requests = tileRequests(run);
    if (plan.requests.empty()) {
        throw ExplainError("the run requested no tile to draw");
    }
    plan.tileWidth = 0;
    plan.tileHeight = 0;
    // The largest width and the largest height are taken separately and may come from different
    // tiles.
    for (const HostEvent& request : plan.requests) {
        plan.tileWidth = std::max(plan.tileWidth, widthOf(request.outRect));
        plan.tileHeight = std::max(plan.tileHeight, heightOf(request.outRect));
    }
    // The tighter side decides, and 1 as the lower limit means small images are never enlarged. An
    // image of 1000 × 450 needs 3 for its width and 2 for its height, so shrink is 3 and the panel
    // is 334 × 150.
    plan.shrink = std::max({1, ceilDivide(setup.image.width(), panelWidth),
                            ceilDivide(setup.image.height(), panelHeight)});
    return plan;
}

// Compares with the largest output tile, not with the filter's edge. With a largest tile of 64 ×
// 64, one of 64 × 20 counts as clipped; if all tiles are the same size, none does.
bool isClipped(const Plan& plan, const Rect& tile) {
    return widthOf(tile) < plan.tileWidth || heightOf(tile) < plan.tileHeight;
}

const char pageStyle[] =
    "text { font-family: sans-serif; fill: #222; } "
    ".title { font-size: 17px; font-weight: bold; } "
    ".caption { font-size: 13px; } "
    ".heading { font-size: 14px; font-weight: bold; } "
    ".table { font-family: monospace; font-size: 12px; } ";

// Sizes in brackets are picture pixels inside a panel, whose units are host pixels.
const char panelStyle[] =
    ".image { fill: #f4f4f4; stroke: #999; stroke-width: [1]; } "
    ".filter { fill: none; stroke: #222; stroke-width: [2]; stroke-dasharray: [8] [5]; } "
    ".out-tile, .in-tile { fill: #dce8f5; stroke: #2f5f98; stroke-width: [2]; } "
    ".clipped { fill: url(#clipped); stroke: #b5562b; } "
    ".axis { stroke: #b02a2a; stroke-width: [2]; stroke-dasharray: [4] [4]; } "
    ".tile-number { font-size: [24]; font-weight: bold; text-anchor: middle; "
    "dominant-baseline: central; } "
    ".tile-size { font-size: [9]; text-anchor: middle; }";

// Replaces each bracketed size with the size times shrink. At shrink 3, "[2]" becomes "6px", which
// the panel's scale of 1/3 brings back to 2 on the page. pageStyle is left alone because its text
// lies outside the scaled groups.
std::string styleFor(int32 shrink) {
    std::string style = pageStyle;
    std::string panel = panelStyle;
    // The search can go on from the same position, as the replacement holds no bracket. Every
    // bracket in panelStyle must be closed and hold a whole number, or std::stoi throws.
    for (size_t open = panel.find('['); open != std::string::npos; open = panel.find('[', open)) {
        size_t close = panel.find(']', open);
        int32 size = std::stoi(panel.substr(open + 1, close - open - 1));
        std::string scaled = std::to_string(size * shrink) + "px";
        panel.replace(open, close - open + 1, scaled);
    }
    return style + panel;
}

void drawAxes(Svg& svg, const Plan& plan, Direction direction) {
    const Rect& f = plan.filter;
    // Dividing by 2.0 keeps half pixels: a filter from 0 to 75 has its axis at 37.5.
    double middleX = (f.left + f.right) / 2.0;
    double middleY = (f.top + f.bottom) / 2.0;
    // Both tests work by exclusion, so a direction that is neither vertical nor horizontal gets
    // both axes.
    if (direction != directionVertical) {
        svg.line(middleX, f.top, middleX, f.bottom, attribute("class", "axis"));
    }
    if (direction != directionHorizontal) {
        svg.line(f.left, middleY, f.right, middleY, attribute("class", "axis"));
    }
}

// kind is "in" or "out" and becomes the class in-tile or out-tile, which must exist in panelStyle.
// data-tile carries the same number on the shape and on its label, so the two can be matched.
void drawTile(Svg& svg, const Plan& plan, const std::string& kind, size_t index, const Rect& tile) {
    std::string number = std::to_string(index + 1);
    std::string cssClass = kind + "-tile" + (isClipped(plan, tile) ? " clipped" : "");
    svg.rect(tile.left, tile.top, widthOf(tile), heightOf(tile),
             attribute("class", cssClass) + attribute("data-tile", number));
    double middleX = (tile.left + tile.right) / 2.0;
    double middleY = (tile.top + tile.bottom) / 2.0;
    svg.text(middleX, middleY, number,
             attribute("class", "tile-number") + attribute("data-tile", number));
    // Below the number, where the tile has room for it.
    if (heightOf(tile) >= 56 * plan.shrink && widthOf(tile) >= 40 * plan.shrink) {
        // Host units are multiplied by shrink to give fixed distances on the page. At shrink 3 a
        // tile must be at least 168 high and 120 wide, which is 56 by 40 on the page, and the text
        // sits 22 page pixels below the number.
        svg.text(middleX, middleY + 22 * plan.shrink, size(tile), attribute("class", "tile-size"));
    }
}

void drawPanel(Svg& svg, const Plan& plan, Direction direction, bool input, double left) {
    std::string heading = input ? "Input: tile n is read from its inRect"
                                : "Output: tile n is written to its outRect";
    svg.text(left, panelTop - 12, heading, attribute("class", "heading"));
    // The 1.0 matters: an integer division would give 0 for any shrink above 1.
    double scale = 1.0 / plan.shrink;
    // The transforms apply from right to left: move the image's corner to zero, scale, then move
    // to the panel's place. With shrink 2, image left 10 and panel left 20, host x 110 becomes
    // 100, then 50, then 70.
    svg.openGroup(attribute("transform", "translate(" + explain::number(left) + " " +
                                             explain::number(panelTop) + ") scale(" +
                                             explain::number(scale) + ") translate(" +
                                             explain::number(-plan.image.left) + " " +
                                             explain::number(-plan.image.top) + ")"));
    svg.rect(plan.image.left, plan.image.top, widthOf(plan.image), heightOf(plan.image),
             attribute("class", "image"));
    for (size_t i = 0; i < plan.requests.size(); ++i) {
        const HostEvent& request = plan.requests[i];
        drawTile(svg, plan, input ? "in" : "out", i, input ? request.inRect : request.outRect);
    }
    // The filter outline and the axes come after the tiles, whose fill would otherwise cover them.
    svg.rect(plan.filter.left, plan.filter.top, widthOf(plan.filter), heightOf(plan.filter),
             attribute("class", "filter"));
    drawAxes(svg, plan, direction);
    svg.closeGroup();
}

void drawLegend(Svg& svg, double top) {
    svg.rect(margin, top - 11, 26, 14, attribute("class", "out-tile clipped"));
    svg.text(margin + 34, top, "clipped: cut off at the filter rectangle's edge",
             attribute("class", "caption"));
    // Uses plain attributes because the dash lengths of the .filter class are multiplied by
    // shrink, and the legend is outside the scaled group. The axis sample below does the same.
    svg.rect(margin + 330, top - 11, 26, 14,
             attribute("fill", "none") + attribute("stroke", "#222") +
                 attribute("stroke-dasharray", "5 3"));
    svg.text(margin + 364, top, "filter rectangle", attribute("class", "caption"));
    svg.line(margin + 480, top - 4, margin + 506, top - 4,
             attribute("stroke", "#b02a2a") + attribute("stroke-dasharray", "4 3"));
    svg.text(margin + 514, top, "mirror axis", attribute("class", "caption"));
}

void drawTable(Svg& svg, const Plan& plan, double top) {
    // Columns, headings and cells are matched by index, so a new column needs an entry in all
    // three and a higher loop limit.
    const double columns[] = {margin, margin + 40, margin + 320, margin + 600};
    const char* headings[] = {"tile", "outRect (top, left, bottom, right)", "inRect", "size"};
    for (int c = 0; c < 4; ++c) {
        svg.text(columns[c], top, headings[c], attribute("class", "table"));
    }
    for (size_t i = 0; i < plan.requests.size(); ++i) {
        const HostEvent& request = plan.requests[i];
        // The headings take the line at top, so tile 1 goes 18 below it and tile 2 goes 36 below.
        double y = top + tableRow * static_cast<double>(i + 1);
        // Size and the clipped mark describe the output rectangle only, while the input panel
        // judges each inRect by its own size.
        std::string tileSize = size(request.outRect);
        if (isClipped(plan, request.outRect)) {
            tileSize += " clipped";
        }
        const std::string cells[] = {std::to_string(i + 1), describe(request.outRect),
                                     describe(request.inRect), tileSize};
        for (int c = 0; c < 4; ++c) {
            svg.text(columns[c], y, cells[c], attribute("class", "table"));
        }
    }
}

std::string directionTitle(Direction direction) {
    return std::string(directionWord(direction)) + " (direction " + std::to_string(direction) + ")";
}

}  // namespace

// Works out the whole layout before creating the Svg, because its constructor writes the page size
// and the scaled style at once.
std::string tilePlanPicture(const RunSetup& setup, const RecordedRun& run) {
    Plan plan = planFrom(setup, run);
    double panelW = ceilDivide(widthOf(plan.image), plan.shrink);
    double panelH = ceilDivide(heightOf(plan.image), plan.shrink);
    // Wide enough for the panel's heading even where the image is small.
    double panelStep = std::max<double>(panelW, 320) + panelGap;
    // An image 400 wide gives 40 + 440 + 400 = 880. One 100 wide would give only 500, so the
    // minimum of 720 applies and leaves room for the legend and the table's last column at 620.
    double width = std::max<double>(2 * margin + panelStep + panelW, 720);
    double legendTop = panelTop + panelH + 28;
    double tableTop = legendTop + 32;
    double height = tableTop + tableRow * static_cast<double>(plan.requests.size()) + margin;
    std::string title = "Tile plan, " + directionTitle(setup.direction);
    Svg svg(width, height, title, styleFor(plan.shrink));
    // panelStyle refers to this pattern by its id, so the two must stay in step. With
    // userSpaceOnUse the stripes scale with the panel: at shrink 2 a 12 unit stripe takes 6 page
    // pixels.
    svg.markup(
        "<defs><pattern id=\"clipped\" patternUnits=\"userSpaceOnUse\" width=\"12\" "
        "height=\"12\" patternTransform=\"rotate(45)\"><rect width=\"12\" height=\"12\" "
        "fill=\"#fbe3d0\"/><line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"12\" "
        "stroke=\"#e4a373\" stroke-width=\"6\"/></pattern></defs>");
    svg.text(margin, 30, title, attribute("class", "title"));
    const Rect& f = plan.filter;
    svg.text(margin, 52,
             "A " + std::to_string(widthOf(f)) + " × " + std::to_string(heightOf(f)) +
                 " filter rectangle at left " + std::to_string(f.left) + ", top " +
                 std::to_string(f.top) + " in an image of " + std::to_string(widthOf(plan.image)) +
                 " × " + std::to_string(heightOf(plan.image)) + ", tiles of " +
                 std::to_string(plan.tileWidth) + " × " + std::to_string(plan.tileHeight) + ".",
             attribute("class", "caption"));
    svg.text(margin, 70,
             "One advanceState a tile, in the order of the numbers: output tile n is filled from "
             "input tile n.",
             attribute("class", "caption"));
    drawPanel(svg, plan, setup.direction, false, margin);
    drawPanel(svg, plan, setup.direction, true, margin + panelStep);
    drawLegend(svg, legendTop);
    drawTable(svg, plan, tableTop);
    return svg.finish();
}

}  // namespace explain
