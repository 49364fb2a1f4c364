#!/usr/bin/env python3
"""Writes an ISO 9660 image as a raw CD image: 2352-byte sectors with sync, header, EDC and
the P and Q parity of the CD-ROM's Reed-Solomon product code, as a CD recorder lays them
down; MODE1 or MODE2 form 1. An audio track of noise may follow the data track. A CUE sheet
for the image is written beside it.

  iso_to_bin.py IMAGE.iso OUT.bin [--mode 1|2] [--audio-sectors N]
"""
import argparse
import os
import random

SYNC = b'\x00' + b'\xff' * 10 + b'\x00'


def edc_table():
    table = []
    for i in range(256):
        edc = i
        for _ in range(8):
            edc = (edc >> 1) ^ (0xD8018001 if edc & 1 else 0)
        table.append(edc)
    return table


EDC = edc_table()
ECC_F = [0] * 256
ECC_B = [0] * 256
for i in range(256):
    j = ((i << 1) ^ (0x11D if i & 0x80 else 0)) & 0xFF
    ECC_F[i] = j
    ECC_B[i ^ j] = i


def edc(data):
    value = 0
    for b in data:
        value = (value >> 8) ^ EDC[(value ^ b) & 0xFF]
    return value


def ecc_block(sector, major_count, minor_count, major_mult, minor_inc, dest):
    """One of the parity passes over bytes 12..2075 (P: 86 columns, Q: 52 diagonals)."""
    src = sector[12:]
    size = major_count * minor_count
    for major in range(major_count):
        index = (major >> 1) * major_mult + (major & 1)
        a = b = 0
        for _ in range(minor_count):
            t = src[index]
            index += minor_inc
            if index >= size:
                index -= size
            a ^= t
            b ^= t
            a = ECC_F[a]
        a = ECC_B[ECC_F[a] ^ b]
        sector[dest + major] = a
        sector[dest + major + major_count] = a ^ b


def ecc(sector):
    ecc_block(sector, 86, 24, 2, 86, 0x81C)
    ecc_block(sector, 52, 43, 86, 88, 0x8C8)


def bcd(n):
    return (n // 10) << 4 | n % 10


def header(lba, mode):
    frames = lba + 150  # the two seconds of lead-in before sector 0
    return bytes([bcd(frames // 4500), bcd(frames // 75 % 60), bcd(frames % 75), mode])


def raw_sector(lba, data, mode):
    sector = bytearray(2352)
    sector[0:12] = SYNC
    sector[12:16] = header(lba, mode)
    if mode == 1:
        sector[16:2064] = data
        sector[2064:2068] = edc(sector[0:2064]).to_bytes(4, 'little')
        ecc(sector)
    else:
        subheader = bytes([0, 0, 0x08, 0])  # file, channel, submode (data), coding
        sector[16:24] = subheader + subheader
        sector[24:2072] = data
        sector[2072:2076] = edc(sector[16:2072]).to_bytes(4, 'little')
        address = bytes(sector[12:16])
        sector[12:16] = b'\0\0\0\0'  # form 1 parity is taken with a zero header
        ecc(sector)
        sector[12:16] = address
    return bytes(sector)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('iso')
    parser.add_argument('bin')
    parser.add_argument('--mode', type=int, choices=(1, 2), default=1)
    parser.add_argument('--audio-sectors', type=int, default=0)
    args = parser.parse_args()
    with open(args.iso, 'rb') as f:
        iso = f.read()
    if len(iso) % 2048:
        iso += b'\0' * (2048 - len(iso) % 2048)
    sectors = len(iso) // 2048
    noise = random.Random(1)
    with open(args.bin, 'wb') as out:
        for lba in range(sectors):
            out.write(raw_sector(lba, iso[lba * 2048:(lba + 1) * 2048], args.mode))
        for _ in range(args.audio_sectors):
            out.write(bytes(noise.getrandbits(8) for _ in range(2352)))
    name = os.path.basename(args.bin)
    cue = ['FILE "%s" BINARY' % name,
           '  TRACK 01 MODE%d/2352' % args.mode,
           '    INDEX 01 00:00:00']
    if args.audio_sectors:
        cue += ['  TRACK 02 AUDIO',
                '    INDEX 01 %02d:%02d:%02d' % (sectors // 4500, sectors // 75 % 60, sectors % 75)]
    with open(os.path.splitext(args.bin)[0] + '.cue', 'w') as f:
        f.write('\n'.join(cue) + '\n')


if __name__ == '__main__':
    main()
