#pragma once
// EMF+ records (GDI+ drawing kept in EMF comments), drawn when a file has no EMF records that
// draw the same picture. Objects (brushes, pens, paths, images, fonts), fills and outlines of
// rectangles, polygons, ellipses and paths, lines, pictures, text, transforms, saved states and
// clipping; the rest is skipped.

#include <cstdint>
#include <memory>
#include <span>

#include "codecs/metafile/gdi_player.h"

namespace vistorra::metafile {

class EmfPlusPlayer {
public:
    explicit EmfPlusPlayer(GdiPlayer& player);
    ~EmfPlusPlayer();
    EmfPlusPlayer(const EmfPlusPlayer&) = delete;
    EmfPlusPlayer& operator=(const EmfPlusPlayer&) = delete;

    // The EMF+ records of one comment.
    void play(std::span<const std::uint8_t> records);
    // True after a GetDC record, until the next EMF+ record: EMF records then draw too.
    bool emfRecordsDraw() const { return emfRecordsDraw_; }

    struct State; // objects, transforms and saved states of the EMF+ records

private:
    GdiPlayer& player_;
    std::unique_ptr<State> state_;
    bool emfRecordsDraw_ = false;
};

} // namespace vistorra::metafile
