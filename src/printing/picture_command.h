// The picture of an image element: through a private temporary PNG file into raster commands.
#pragma once

#include "printing/command_queue.h"
#include "printing/ticket_images.h"

namespace tav::printing {

// Queues centre, cancel and the raster picture. Every failure is dropped: a ticket never
// fails because of its picture, it only prints without it (or with part of its commands).
void add_picture_commands(const Picture& picture, CommandQueue& q);

}  // namespace tav::printing
