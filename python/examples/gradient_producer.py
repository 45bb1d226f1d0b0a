"""A small producer: renders a noisy colour gradient, batch after batch,
until the Java side reports every tile finished.

    python3 gradient_producer.py MAPPING_A MAPPING_B MUTEX_B [--samples N] [--seed S]

Each batch renders N samples per pixel of the tiles A still needs, rows
top-down as numpy keeps them; the library reduces them to the batch's means
and second moments and delivers them into B. The samples of batch k come
from numpy's generator seeded with (S, k), so a run can be reproduced.
"""

import argparse
import sys

import numpy as np

import orvane_producer as op


def render(width, height, samples_per_pixel, rng):
    """(rows, columns, samples, 3) float32: a gradient with noise, row 0 at the top."""
    rows = np.linspace(1.0, 0.0, height, dtype=np.float32)[:, None, None]
    columns = np.linspace(0.0, 1.0, width, dtype=np.float32)[None, :, None]
    noise = rng.random((height, width, samples_per_pixel, 3), dtype=np.float32) * np.float32(0.2)
    picture = np.empty((height, width, samples_per_pixel, 3), dtype=np.float32)
    picture[..., 0] = columns
    picture[..., 1] = rows
    picture[..., 2] = np.float32(0.25)
    return picture + noise


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("mapping_a")
    parser.add_argument("mapping_b")
    parser.add_argument("mutex_b")
    parser.add_argument("--samples", type=int, default=4, help="samples per pixel of each batch")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--patience", type=float, default=10.0, help="seconds to wait for the images")
    options = parser.parse_args(argv)

    delivered = 0
    with op.Producer.attach(options.mapping_a, options.mapping_b, options.mutex_b,
                            patience=options.patience) as producer:
        for batch_number in range(1_000_000):
            status = producer.status()
            if status.progress >= 1.0:
                break
            rng = np.random.default_rng([options.seed, batch_number])
            samples = render(producer.width, producer.height, options.samples, rng)
            receipt = producer.deliver(op.reduce_samples(samples, status.open_tiles))
            delivered += 1
            if len(receipt.delivered) == 0 and receipt.progress >= 1.0:
                break  # A finished every tile while this batch was rendered
    print("delivered %d batches" % delivered)
    return 0


if __name__ == "__main__":
    sys.exit(main())
