/* The 32-bit unpacker's LZMA decoder, written for size: it decodes the same
 * streams as xm_lzma_decode (unpack/lzma_decode.c), which the compiler makes
 * half as large again for this register-starved machine. The unpacker calls
 * it only on data whose checksum it has checked, so it checks no more than it
 * must to stay inside its buffers: the output's end, and distances within
 * what it has written.
 *
 *   int xm_lzma_decode_small(const uint8_t* packed, size_t packedSize,
 *                            uint8_t* out, size_t outSize, uint16_t* tables)
 *
 * cdecl; tables holds XM_PACKED_TABLES bytes (platform/win32/packed_image.h):
 * the decoder's state, then its probabilities. Nonzero when outSize bytes
 * were decoded; 0 at a distance before the start of the output or with
 * properties beyond the tables (lc + lp > 4). packedSize is not read: the
 * stream's own end is trusted. Uses no absolute address: it runs wherever
 * it is put. */
        .intel_syntax noprefix
        .text

/* The decoder's state, in the 64 bytes the caller gives before the
 * probabilities: ebp points at the probabilities, the state below them. */
#define RANGE -64
#define CODE -60
#define OUT -56
#define OUTEND -52
#define STATE -48
#define REP0 -44
#define REP1 -40
#define REP2 -36
#define REP3 -32
#define LC -28
#define LPMASK -24
#define PBMASK -20
#define CONTEXT -16 /* state * 16 + position state */
#define LITERALS -12 /* the literal's probabilities */
#define OFFSET -8   /* the literal's offset, 0x100 or 0 */
/* The arguments, past four saved registers and the return address. */
#define ARG(n) (20 + 4 * (n))

/* Where each group of probabilities starts, in bytes (lzma_decode.c). */
#define IS_MATCH 0
#define IS_REP (192 * 2)
#define IS_REP_G0 (204 * 2)
#define IS_REP_G1 (216 * 2)
#define IS_REP_G2 (228 * 2)
#define IS_REP0_LONG (240 * 2)
#define POS_SLOT (432 * 2)
#define SPEC_POS (688 * 2)
#define ALIGN (802 * 2)
#define LENGTH (818 * 2)
#define REP_LENGTH (1332 * 2)
#define LITERAL (1846 * 2)

/* Takes the stream's next byte when the range has fallen below 2^24. Changes
 * al. */
normalize:
        cmp byte ptr [ebp + RANGE + 3], 0
        jnz 1f
        shl dword ptr [ebp + RANGE], 8
        shl dword ptr [ebp + CODE], 8
        lodsb
        mov [ebp + CODE], al
1:      ret

/* One bit with the probability at ebx: CF = the bit. Normalizes first, as
 * every step does. Changes eax, edx. */
bit:
        call normalize
        mov eax, [ebp + RANGE]
        shr eax, 11
        movzx edx, word ptr [ebx]
        imul eax, edx
        cmp [ebp + CODE], eax
        jae 2f
        mov [ebp + RANGE], eax         /* a 0: the range shrinks to the bound */
        mov eax, 2048
        sub eax, edx
        shr eax, 5
        add [ebx], ax
        clc
        ret
2:      sub [ebp + RANGE], eax         /* a 1: above the bound */
        sub [ebp + CODE], eax
        shr edx, 5
        sub [ebx], dx
        stc
        ret

/* Walks a bit tree of ecx levels at ebx (its root at ebx + 2): eax = the
 * node reached, a 1 followed by the bits in the order read. Changes edx. */
walk:
        push edi
        push ecx
        xor edi, edi
        inc edi
1:      push ebx
        lea ebx, [ebx + edi * 2]
        call bit
        pop ebx
        adc edi, edi
        loop 1b
        pop ecx
        mov eax, edi
        pop edi
        ret

/* A bit tree, most significant bit first: eax = the value. */
tree:
        call walk
        btr eax, ecx
        ret

/* A bit tree, least significant bit first: eax = the value. Ends with ecx 0. */
reverse_tree:
        call walk
        xor edx, edx
1:      shr eax, 1
        rcl edx, 1
        loop 1b
        mov eax, edx
        ret

/* A match length less 2 with the length coder at ebx: eax, 0 .. 271. */
length:
        call bit                       /* choice */
        jc 1f
        mov eax, [ebp + CONTEXT]
        and eax, 15
        shl eax, 4                     /* 8 probabilities per position state */
        lea ebx, [ebx + eax + 2 * 2]
        mov ecx, 3
        jmp tree
1:      add ebx, 2
        call bit                       /* choice 2 */
        jc 2f
        mov eax, [ebp + CONTEXT]
        and eax, 15
        shl eax, 4
        lea ebx, [ebx + eax + 129 * 2]
        mov ecx, 3
        call tree
        add eax, 8
        ret
2:      add ebx, 257 * 2
        mov ecx, 8
        call tree
        add eax, 16
        ret

        .globl _xm_lzma_decode_small
_xm_lzma_decode_small:
        push ebp
        push ebx
        push esi
        push edi
        mov esi, [esp + ARG(0)]
        mov edi, [esp + ARG(2)]
        mov ebp, [esp + ARG(4)]
        add ebp, 64
        mov [ebp + OUT], edi
        mov eax, [esp + ARG(3)]
        add eax, edi
        mov [ebp + OUTEND], eax
        /* The properties: (pb * 5 + lp) * 9 + lc. */
        xor eax, eax
        lodsb
        mov cl, 9
        div cl
        movzx edx, ah
        mov [ebp + LC], edx
        xor ah, ah
        mov cl, 5
        div cl                         /* al = pb, ah = lp */
        movzx ecx, al
        xor edx, edx
        inc edx
        shl edx, cl
        dec edx
        mov [ebp + PBMASK], edx
        movzx ecx, ah
        xor edx, edx
        inc edx
        shl edx, cl
        dec edx
        mov [ebp + LPMASK], edx
        add ecx, [ebp + LC]            /* lc + lp */
        cmp ecx, 4
        ja fail
        /* Every probability at one half. */
        mov eax, 0x300
        shl eax, cl
        add eax, 1846
        xchg eax, ecx
        push edi
        mov edi, ebp
        mov ax, 1024
        rep stosw
        pop edi
        /* The dictionary size is not used; then the range coder's 5 bytes. */
        add esi, 5
        xor eax, eax
        mov [ebp + STATE], eax
        mov [ebp + REP0], eax
        mov [ebp + REP1], eax
        mov [ebp + REP2], eax
        mov [ebp + REP3], eax
        dec eax
        mov [ebp + RANGE], eax
        mov ecx, 4
1:      lodsb
        shl dword ptr [ebp + CODE], 8
        mov [ebp + CODE], al
        loop 1b

next:
        cmp edi, [ebp + OUTEND]
        jae done
        mov eax, edi
        sub eax, [ebp + OUT]
        and eax, [ebp + PBMASK]
        mov edx, [ebp + STATE]
        shl edx, 4
        add eax, edx
        mov [ebp + CONTEXT], eax
        lea ebx, [ebp + IS_MATCH + eax * 2]
        call bit
        jc match

        /* A literal, in the context of the previous byte's top lc bits and
         * the position's low lp bits. */
        xor edx, edx
        cmp edi, [ebp + OUT]
        je 1f
        movzx edx, byte ptr [edi - 1]
1:      mov ecx, [ebp + LC]
        neg ecx
        add ecx, 8
        shr edx, cl
        mov eax, edi
        sub eax, [ebp + OUT]
        and eax, [ebp + LPMASK]
        mov ecx, [ebp + LC]
        shl eax, cl
        add eax, edx
        imul eax, eax, 0x300 * 2
        lea ebx, [ebp + eax + LITERAL]
        mov [ebp + LITERALS], ebx
        /* After a match the byte at rep0 predicts this one, bit by bit,
         * until the first bit that differs: the offset is 0x100 while they
         * agree, then 0, and the match byte's next bit joins it (ecx). */
        xor ecx, ecx
        xor edx, edx
        cmp dword ptr [ebp + STATE], 7
        jb 2f
        mov eax, edi
        sub eax, [ebp + REP0]
        movzx ecx, byte ptr [eax - 1]
        inc dh
2:      mov [ebp + OFFSET], edx
        push edi
        xor edi, edi
        inc edi                        /* the symbol, with a 1 above its bits */
3:      add ecx, ecx
        mov edx, ecx
        and edx, [ebp + OFFSET]        /* the match bit, at 0x100 */
        mov eax, [ebp + OFFSET]
        add eax, edx
        add eax, edi
        mov ebx, [ebp + LITERALS]
        lea ebx, [ebx + eax * 2]
        push edx
        call bit
        pop edx
        jc 4f
        not edx                        /* a 0 agrees where the match bit is 0 */
4:      adc edi, edi
        and [ebp + OFFSET], edx
        bt edi, 8
        jnc 3b
        mov eax, edi
        pop edi
        stosb
        /* state < 4: 0; < 10: - 3; else - 6 */
        mov eax, [ebp + STATE]
        sub eax, 3
        jae 6f
        xor eax, eax
6:      cmp eax, 7
        jb 7f
        sub eax, 3
7:      mov [ebp + STATE], eax
        jmp next

match:
        mov eax, [ebp + STATE]
        lea ebx, [ebp + IS_REP + eax * 2]
        call bit
        jc rep_match
        /* A new match: the distances move down, the length, the distance. */
        mov eax, [ebp + REP2]
        mov [ebp + REP3], eax
        mov eax, [ebp + REP1]
        mov [ebp + REP2], eax
        mov eax, [ebp + REP0]
        mov [ebp + REP1], eax
        lea ebx, [ebp + LENGTH]
        call length
        push eax                       /* the length less 2 */
        cmp eax, 3
        jb 1f
        mov eax, 3
1:      shl eax, 7                     /* 64 probabilities per length state */
        lea ebx, [ebp + eax + POS_SLOT]
        mov ecx, 6
        call tree                      /* the slot */
        cmp eax, 4
        jb 4f
        mov ecx, eax
        shr ecx, 1
        dec ecx                        /* its bits */
        mov edx, eax
        and edx, 1
        or edx, 2
        shl edx, cl                    /* the slot's base */
        cmp eax, 14
        jae 2f
        /* Slots 4 to 13: the bits in a reverse tree of their own. */
        mov ebx, edx
        sub ebx, eax
        dec ebx
        lea ebx, [ebp + ebx * 2 + SPEC_POS]
        push edx
        call reverse_tree
        pop edx
        add eax, edx
        jmp 4f
2:      /* The middle bits at even odds, the low four modelled. */
        sub ecx, 4
3:      call normalize
        shr dword ptr [ebp + RANGE], 1
        mov eax, [ebp + RANGE]
        cmp [ebp + CODE], eax
        jb 6f
        sub [ebp + CODE], eax
        lea eax, [ecx + 3]
        bts edx, eax                   /* bit i + 3 of the distance */
6:      loop 3b
        lea ebx, [ebp + ALIGN]
        mov ecx, 4
        push edx
        call reverse_tree
        pop edx
        add eax, edx
4:      mov [ebp + REP0], eax
        pop ecx                        /* the length less 2 */
        mov al, 7
        jmp copy_state

rep_match:
        mov eax, [ebp + STATE]
        lea ebx, [ebp + IS_REP_G0 + eax * 2]
        call bit
        jc 2f
        mov eax, [ebp + CONTEXT]
        lea ebx, [ebp + IS_REP0_LONG + eax * 2]
        call bit
        jc rep_length
        /* One byte from rep0: the states 9 and 11. */
        mov ecx, -1                    /* the length less 2 */
        mov al, 9
        jmp copy_state
2:      mov eax, [ebp + STATE]
        lea ebx, [ebp + IS_REP_G1 + eax * 2]
        call bit
        mov edx, [ebp + REP1]
        jnc 4f
        mov eax, [ebp + STATE]
        lea ebx, [ebp + IS_REP_G2 + eax * 2]
        call bit
        mov edx, [ebp + REP2]
        jnc 3f
        mov edx, [ebp + REP3]
        mov eax, [ebp + REP2]
        mov [ebp + REP3], eax
3:      mov eax, [ebp + REP1]
        mov [ebp + REP2], eax
4:      mov eax, [ebp + REP0]
        mov [ebp + REP1], eax
        mov [ebp + REP0], edx
rep_length:
        lea ebx, [ebp + REP_LENGTH]
        call length
        mov ecx, eax
        mov al, 8
/* The state after a match: al below 7, 11 or al + 3 from 7 on. */
copy_state:
        movzx eax, al
        cmp dword ptr [ebp + STATE], 7
        jb 1f
        add al, 3
        cmp al, 11
        jb 1f
        mov al, 11
1:      mov [ebp + STATE], eax
copy:
        /* ecx + 2 bytes from rep0 + 1 back, up to the output's end. */
        add ecx, 2
        mov eax, edi
        sub eax, [ebp + OUT]
        cmp [ebp + REP0], eax
        jae fail
        mov edx, edi
        sub edx, [ebp + REP0]
        dec edx
1:      cmp edi, [ebp + OUTEND]
        jae next
        mov al, [edx]
        inc edx
        stosb
        loop 1b
        jmp next

done:
        xor eax, eax
        inc eax
        jmp 1f
fail:
        xor eax, eax
1:      pop edi
        pop esi
        pop ebx
        pop ebp
        ret
