// The whole C++ interface of the producer library in one include.
//
//   SharedImages::Attach     opens the Java side's two images by name
//   DeliverBatch             waits until B is free and writes one batch
//   ReadAccumulationStatus   A's progress and finished tiles
//   ReduceImageSamples, ...  a renderer's buffers turned into a batch
//   TileAreaOf, TileAt, ...  which pixels a tile holds
#pragma once

#include <orvane/producer/accumulation_status.h>
#include <orvane/producer/delivery.h>
#include <orvane/producer/failure.h>
#include <orvane/producer/java_names.h>
#include <orvane/producer/library_version.h>
#include <orvane/producer/result.h>
#include <orvane/producer/sample_reduction.h>
#include <orvane/producer/shared_images.h>
#include <orvane/producer/tile_batch.h>
#include <orvane/producer/tile_layout.h>
