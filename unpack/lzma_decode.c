#include "unpack/lzma_decode.h"

/* Where each group of adaptive probabilities starts in the one table. */
enum {
    IS_MATCH = 0,        /* [state][position state]: 12 x 16 */
    IS_REP = 192,        /* [state] */
    IS_REP_G0 = 204,
    IS_REP_G1 = 216,
    IS_REP_G2 = 228,
    IS_REP0_LONG = 240,  /* [state][position state] */
    POS_SLOT = 432,      /* [length state]: 4 x 64 */
    SPEC_POS = 688,      /* reverse trees of the distances of slots 4 to 13 */
    ALIGN = 802,         /* the low 4 bits of longer distances */
    LENGTH = 818,        /* 514 each: choice, choice 2, low[16][8], mid[16][8], high[256] */
    REP_LENGTH = 1332,
    LITERAL = 1846       /* 0x300 per literal context */
};

/* The range decoder and the tables: one record, so that the helpers take
 * one pointer and an index (the code stays small). */
typedef struct {
    const uint8_t* in;
    const uint8_t* end;
    uint16_t* probs;
    uint32_t range;
    uint32_t code;
    uint32_t overrun;  /* zeros were read past the end */
} Decoder;

static void normalize(Decoder* d) {
    if (d->range < (1u << 24)) {
        d->range <<= 8;
        d->code <<= 8;
        if (d->in < d->end)
            d->code |= *d->in++;
        else
            d->overrun = 1;
    }
}

/* One bit with the adaptive probability probs[index] (of a 0, in 1/2048). */
static uint32_t decodeBit(Decoder* d, uint32_t index) {
    uint16_t* probability = d->probs + index;
    const uint32_t bound = (d->range >> 11) * *probability;
    const uint32_t bit = d->code >= bound;
    if (bit) {
        d->range -= bound;
        d->code -= bound;
        *probability -= *probability >> 5;
    } else {
        d->range = bound;
        *probability += (2048 - *probability) >> 5;
    }
    normalize(d);
    return bit;
}

/* A bit tree of `bits` levels at probs[index + 1...], most significant bit
 * first, or, reversed, least significant first. */
static uint32_t decodeTree(Decoder* d, uint32_t index, uint32_t bits, uint32_t reversed) {
    uint32_t node = 1, value = 0;
    for (uint32_t i = 0; i < bits; ++i) {
        const uint32_t bit = decodeBit(d, index + node);
        node = node * 2 + bit;
        value |= bit << i;
    }
    return reversed ? value : node - (1u << bits);
}

/* A match length less 2, 0..271. */
static uint32_t decodeLength(Decoder* d, uint32_t index, uint32_t positionState) {
    if (!decodeBit(d, index)) return decodeTree(d, index + 2 + positionState * 8, 3, 0);
    if (!decodeBit(d, index + 1)) return 8 + decodeTree(d, index + 130 + positionState * 8, 3, 0);
    return 16 + decodeTree(d, index + 258, 8, 0);
}

/* The distance of a new match less 1, from its length less 2. */
static uint32_t decodeDistance(Decoder* d, uint32_t length) {
    const uint32_t slot = decodeTree(d, POS_SLOT + (length < 3 ? length : 3) * 64, 6, 0);
    if (slot < 4) return slot;
    const uint32_t bits = (slot >> 1) - 1;
    uint32_t distance = (2 | (slot & 1)) << bits;
    if (slot < 14) return distance + decodeTree(d, SPEC_POS + distance - slot - 1, bits, 1);
    /* The middle bits with even odds, the low four modelled. */
    for (uint32_t i = bits - 4; i > 0; --i) {
        d->range >>= 1;
        if (d->code >= d->range) {
            d->code -= d->range;
            distance += 1u << (i + 3);
        }
        normalize(d);
    }
    return distance + decodeTree(d, ALIGN, 4, 1);
}

int xm_lzma_decode(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t outSize,
                   uint16_t* probs) {
    if (packedSize < XM_LZMA_HEADER_SIZE + 5 || packed[0] >= 9 * 5 * 5 || outSize > 0xFFFFFFFFu) return 0;
    const uint32_t lc = packed[0] % 9, lp = packed[0] / 9 % 5, pb = packed[0] / 45;
    if (lc + lp > XM_LZMA_MAX_LC_LP) return 0;
    for (uint32_t i = 0; i < LITERAL + (0x300u << (lc + lp)); ++i) probs[i] = 1024;

    /* The encoder's first byte is always 0; the next four start the code. */
    Decoder d = {packed + XM_LZMA_HEADER_SIZE + 5, packed + packedSize, probs, 0xFFFFFFFFu, 0, 0};
    if (packed[XM_LZMA_HEADER_SIZE] != 0) return 0;
    for (int i = 1; i < 5; ++i) d.code = (d.code << 8) | packed[XM_LZMA_HEADER_SIZE + i];

    uint32_t rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0, state = 0, position = 0, length;
    while (position < outSize) {
        const uint32_t positionState = position & ((1u << pb) - 1);
        if (!decodeBit(&d, IS_MATCH + state * 16 + positionState)) {
            const uint32_t previous = position ? out[position - 1] : 0;
            const uint32_t literal =
                LITERAL + 0x300 * (((position & ((1u << lp) - 1)) << lc) + (previous >> (8 - lc)));
            /* After a match the byte at rep0 predicts this one, bit by bit,
             * until the first bit that differs: offset 0x100 while they
             * agree, then 0. */
            uint32_t matchByte = state >= 7 ? out[position - rep0 - 1] : 0;
            uint32_t offset = state >= 7 ? 0x100 : 0;
            uint32_t symbol = 1;
            do {
                matchByte <<= 1;
                const uint32_t matchBit = matchByte & offset;
                const uint32_t bit = decodeBit(&d, literal + offset + matchBit + symbol);
                symbol = symbol * 2 + bit;
                offset &= bit ? matchBit : ~matchBit;
            } while (symbol < 0x100);
            out[position++] = (uint8_t)symbol;
            state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
            continue;
        }
        if (decodeBit(&d, IS_REP + state)) {
            if (!decodeBit(&d, IS_REP_G0 + state)) {
                if (!decodeBit(&d, IS_REP0_LONG + state * 16 + positionState)) {
                    /* One byte from rep0. */
                    state = state < 7 ? 9 : 11;
                    length = 1;
                    goto copy;
                }
            } else {
                uint32_t distance = rep1;
                if (decodeBit(&d, IS_REP_G1 + state)) {
                    distance = rep2;
                    if (decodeBit(&d, IS_REP_G2 + state)) {
                        distance = rep3;
                        rep3 = rep2;
                    }
                    rep2 = rep1;
                }
                rep1 = rep0;
                rep0 = distance;
            }
            length = decodeLength(&d, REP_LENGTH, positionState) + 2;
            state = state < 7 ? 8 : 11;
        } else {
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            length = decodeLength(&d, LENGTH, positionState);
            rep0 = decodeDistance(&d, length);
            length += 2;
            state = state < 7 ? 7 : 10;
        }
    copy:
        /* Every repeated distance was checked here when it was new; this
         * also refuses a repeat before the first byte. A match must end
         * with the output or before. */
        if (rep0 >= position) return 0;
        do {
            if (position >= outSize) return 0;
            out[position] = out[position - rep0 - 1];
            ++position;
        } while (--length);
    }
    return d.in == d.end && !d.overrun && d.code == 0;
}

void xm_x86_unfilter(uint8_t* data, size_t size) {
    size_t i = 0;
    while (i + 5 <= size) {
        size_t at = i + 1;  /* the displacement */
        if (data[i] == 0x0F && (data[i + 1] & 0xF0) == 0x80)
            ++at;
        else if ((data[i] & 0xFE) != 0xE8)
            at = 0;
        /* Only displacements whose top byte is 00 or FF were changed, and
         * they were kept so. */
        if (at == 0 || at + 4 > size || (uint8_t)(data[at + 3] + 1) > 1) {
            ++i;
            continue;
        }
        uint32_t value = (uint32_t)data[at] | (uint32_t)data[at + 1] << 8 | (uint32_t)data[at + 2] << 16 |
                         (uint32_t)data[at + 3] << 24;
        value -= (uint32_t)(at + 4);
        value = (value & 0x1000000) ? value | 0xFF000000u : value & 0xFFFFFFu;
        for (int k = 0; k < 4; ++k) data[at + k] = (uint8_t)(value >> (8 * k));
        i = at + 4;
    }
}
