; ============================================================================================
; Dravonek TEST CARTRIDGE - main board program.
;
; This is a homebrew test program written for the Dravonek emulator. It is NOT the original
; game and contains none of its code or data; it only fills the ROM set's file layout so that
; the emulator's loader accepts it. It exercises the main board: a CPU self-check, the vector
; generator (a test pattern through every display-list instruction), the mathbox (a rotating
; wireframe), the divider (perspective), the yoke ADC (a crosshair), the switches, the
; non-volatile RAM (a coin counter), the random-number generator, the IRQ and the mailboxes to
; the sound board. tools/cartridge/README.md lists the addresses tests rely on.
;
; Image layout (assembled as one image from $3000 to $11FFF):
;   $3000-$3FFF  vector ROM: font, test pattern and shape subroutines for the vector generator
;   $6000-$7FFF  banked ROM, first bank (a signature); image $10000-$11FFF the second bank
;   $8000-$FFFF  program, tables and vectors
; The four bytes at offset size-20 of every ROM file are left for the CRC adjustment.
; ============================================================================================

        INCLUDE "avg.inc"

; --- main board hardware --------------------------------------------------------------------
IN0     EQU     $4300           ; b7 fire1, b6 fire4, b4 test, b3 tilt, b2 service, b1 coin1,
                                ; b0 coin2 (all active low)
IN1     EQU     $4320           ; b7 mathbox busy, b6 vector generator halted, b5 fire2,
                                ; b4 fire3, b2 diag step (active low)
DSW0    EQU     $4340
DSW1    EQU     $4360
ADC     EQU     $4380           ; last conversion
SNDDATA EQU     $4400           ; write: command to the sound board; read: its reply
SNDSTAT EQU     $4401           ; b7 command not yet taken, b6 reply waiting
NVRAM   EQU     $4500           ; 256 cells of 4 bits
VGGO    EQU     $4600
VGRST   EQU     $4620
IRQACK  EQU     $4660
BANKSEL EQU     $4684           ; b7: second 8 KB bank at $6000
ADCCONV EQU     $46C0           ; + channel: 0 yoke Y, 1 yoke X
MBSTART EQU     $4700           ; write: run microprogram at value*4; read: quotient high
QUOHI   EQU     $4700
QUOLO   EQU     $4701
MBBICH  EQU     $4701           ; write: block counter bit 8
MBBICL  EQU     $4702           ; write: block counter bits 7-0
PRNG    EQU     $4703           ; read: random number
DIVSRHI EQU     $4704           ; divisor high: copies the dividend, starts the division
DIVSRLO EQU     $4705           ; divisor low: completes it
DIVDHI  EQU     $4706
DIVDLO  EQU     $4707
MBRAM   EQU     $5000

; Mathbox RAM words used by the microprograms (see mathbox.py).
MB_M1   EQU     MBRAM+2*0       ; rotation about Y, 3x3 row-major, 1.0 = $4000
MB_M2   EQU     MBRAM+2*16      ; fixed tilt about X
MB_Q    EQU     MBRAM+2*40      ; perspective factor for PROJ
MB_ZERO EQU     MBRAM+2*41      ; kept 0
MB_VERT EQU     MBRAM+2*128     ; vertex blocks: block 32 + k holds x, y, z of vertex k
MB_BLK0 EQU     32
UC_MXV1 EQU     $00             ; start values (microprogram address / 4)
UC_MXV2 EQU     $08
UC_PROJ EQU     $10

; Sound board commands.
CMD_STOP EQU    $00
CMD_FIRE1 EQU   $01             ; pure-tone sweep
CMD_FIRE2 EQU   $02             ; noise burst
CMD_FIRE3 EQU   $03             ; 16-bit joined-channel tone
CMD_FIRE4 EQU   $04             ; high-pass filtered tone
CMD_COIN EQU    $10             ; speech phrase
CMD_PING EQU    $7F             ; reply only

ZCAM    EQU     200             ; eye distance in model units
CUBEW   EQU     30              ; half edge of the cube

; --- RAM ------------------------------------------------------------------------------------
; $0000 a jump to the display list to draw, $0010 and $0810 the two list buffers (one drawn
; while the next is built), $2E00 variables, $2FF0 the published block.
        ORG     $2E00
IRQCNT  RMB     2
LASTFRM RMB     2
PREV0   RMB     1
PREV1   RMB     1
CUR0    RMB     1
CUR1    RMB     1
PRESS0  RMB     1
PRESS1  RMB     1
ANGLE   RMB     1
BACKBUF RMB     2               ; the list buffer being built
FRONTBUF RMB    2               ; the list buffer being drawn
CNT     RMB     1
TMP     RMB     2
VDX     RMB     2
VDY     RMB     2
INTB    RMB     1
CURX    RMB     2
CURY    RMB     2
PX      RMB     16
PY      RMB     16
T0      RMB     1               ; self-check scratch
T16     RMB     2
SWIFLAG RMB     1
SWICC   RMB     1
SWIMASK RMB     1
SWI23   RMB     1

        ORG     $2FF0           ; published: tests read these from a RAM dump
SCRESULT RMB    1               ; $5A self-check passed, $E7 failed, $00 not run yet
SCFAIL  RMB     2               ; failing check groups, one bit each (0 on a pass)
SNDREPLY RMB    1               ; last reply byte from the sound board
FRAMES  RMB     2               ; display lists started
COINS   RMB     2               ; coin count as read from the non-volatile RAM
RNDV    RMB     1               ; last random number read
YOKEXV  RMB     1               ; last ADC conversions
YOKEYV  RMB     1
LASTCMD RMB     1               ; last command sent to the sound board
LISTEND RMB     2               ; end of the last display list built

LISTA   EQU     $0010
LISTB   EQU     $0810

STACKTOP EQU    $5000           ; hardware stack at the top of the second RAM
UPAD    EQU     $4C00           ; self-check user-stack area

; --- banked ROM -----------------------------------------------------------------------------
        ORG     $6000
        FCB     $B1
        FCC     "BANK 1 OF THE DRAVONEK TEST CARTRIDGE"
        ORG     $6000,$10000
        FCB     $B2
        FCC     "BANK 2 OF THE DRAVONEK TEST CARTRIDGE"
        ORG     $7FEC,$11FEC
        FCB     $FF,$FF,$FF,$FF ; CRC adjustment bytes of 136021-214.1f

; ============================================================================================
; Vector ROM: display-list subroutines
; ============================================================================================
        ORG     $3000
        INCLUDE "font.asm"

; The fixed part of every frame, called right after the list's first three instructions
; (centre, scale 0/127, colour 7/255). Points 1-5 are the border corners (README.md).
        ALIGN   2
TESTPAT
        VCTR    -240,-270,0     ; point 1: (5,275), beam off
        VCTR    0,540,14        ; point 2: (5,5)
        VCTR    480,0,14        ; point 3: (245,5)
        VCTR    0,-540,14       ; point 4: (245,275)
        VCTR    -480,0,14       ; point 5: (5,275)
; title, baseline y = 22. Text, the wireframe and their moves run at binary scale 1 with
; linear factor 255: nearly the same size in half the drawing time.
        CNTR
        SCALE   1,0
        VCTR    -138,236,0      ; (56,22)
        JSRL    GLYPH_44
        JSRL    GLYPH_52
        JSRL    GLYPH_41
        JSRL    GLYPH_56
        JSRL    GLYPH_4F
        JSRL    GLYPH_4E
        JSRL    GLYPH_45
        JSRL    GLYPH_4B
        JSRL    GLYPH_20
        JSRL    GLYPH_54
        JSRL    GLYPH_45
        JSRL    GLYPH_53
        JSRL    GLYPH_54
        JSRL    GLYPH_20
        JSRL    GLYPH_43
        JSRL    GLYPH_41
        JSRL    GLYPH_52
        JSRL    GLYPH_54
        JSRL    GLYPH_52
        JSRL    GLYPH_49
        JSRL    GLYPH_44
        JSRL    GLYPH_47
        JSRL    GLYPH_45
; intensity grid: 4 rows of beam intensity 63..255, 8 columns of vector intensity 0..7
        CNTR
        SCALE   0,127
        VCTR    -210,190,0      ; (20,45)
        COLOR   7,63
        JSRL    GRIDROW
        COLOR   7,127
        JSRL    GRIDROW
        COLOR   7,191
        JSRL    GRIDROW
        COLOR   7,255
        JSRL    GRIDROW
; colour bars 0-7 at x 120.., y 61-81
        CNTR
        VCTR    -10,118,0       ; (120,81)
        COLOR   0,255
        JSRL    BAR
        COLOR   1,255
        JSRL    BAR
        COLOR   2,255
        JSRL    BAR
        COLOR   3,255
        JSRL    BAR
        COLOR   4,255
        JSRL    BAR
        COLOR   5,255
        JSRL    BAR
        COLOR   6,255
        JSRL    BAR
        COLOR   7,255
        JSRL    BAR
; a fan of long vectors around (45,130), intensities rising
        CNTR
        VCTR    -160,20,0       ; (45,130)
        VCTR    50,0,4
        VCTR    -50,0,0
        VCTR    36,36,6
        VCTR    -36,-36,0
        VCTR    0,50,8
        VCTR    0,-50,0
        VCTR    -36,36,10
        VCTR    36,-36,0
        VCTR    -50,0,12
        VCTR    50,0,0
        VCTR    -36,-36,14
        VCTR    36,36,0
        VCTR    0,-50,14
        VCTR    0,50,0
        VCTR    36,-36,14
        VCTR    -36,36,0
; the same subroutine shape at three scales, from (20,200)
        CNTR
        VCTR    -210,-120,0     ; (20,200)
        COLOR   6,255
        JSRL    SHAPE           ; factor 128: 20 units wide
        VCTR    60,0,0
        SCALE   0,0             ; factor 255: about twice the size
        JSRL    SHAPE
        SCALE   0,127
        VCTR    100,0,0
        SCALE   1,127           ; one binary halving: half the size
        JSRL    SHAPE
        SCALE   0,127
; short vectors: a zigzag along y = 212
        CNTR
        VCTR    -210,-144,0     ; (20,212)
        COLOR   2,255
        JSRL    ZIGZAG
        COLOR   7,255
        RTSL

; one row of the intensity grid: 8 strokes of vector intensity index 0, 2, .. 14
GRIDROW SVEC    0,8,0
        SVEC    10,-8,0
        SVEC    0,8,2
        SVEC    10,-8,0
        SVEC    0,8,4
        SVEC    10,-8,0
        SVEC    0,8,6
        SVEC    10,-8,0
        SVEC    0,8,8
        SVEC    10,-8,0
        SVEC    0,8,10
        SVEC    10,-8,0
        SVEC    0,8,12
        SVEC    10,-8,0
        SVEC    0,8,14
        SVEC    10,-8,0
        VCTR    -160,-24,0      ; next row, 12 lower
        RTSL

BAR     VCTR    0,40,14
        VCTR    8,0,14
        VCTR    0,-40,14
        VCTR    20,0,0
        RTSL

; a triangle of long vectors, 40 x 36 list units, back to its start; calls a nested
; subroutine for its base, so a shape runs three levels deep from the list in RAM
SHAPE   JSRL    SHAPEBASE
        VCTR    -20,36,14
        VCTR    -20,-36,14
        RTSL
SHAPEBASE
        VCTR    40,0,14
        RTSL

ZIGZAG  SVEC    4,6,14
        SVEC    4,-6,14
        SVEC    4,6,14
        SVEC    4,-6,14
        SVEC    4,6,14
        SVEC    4,-6,14
        SVEC    4,6,14
        SVEC    4,-6,14
        SVEC    4,6,14
        SVEC    4,-6,14
        SVEC    4,6,14
        SVEC    4,-6,14
        SVEC    4,6,14
        SVEC    4,-6,14
        SVEC    4,6,14
        SVEC    4,-6,14
        SVEC    4,6,14
        SVEC    4,-6,14
        SVEC    4,6,14
        SVEC    4,-6,14
        SVEC    4,6,14
        SVEC    4,-6,14
        SVEC    4,6,14
        SVEC    4,-6,14
        RTSL

; list pieces the program copies into RAM; the list at address 0 only jumps to the buffer
; built last, so the program can build the next list while the generator draws this one
LISTHEAD
        CNTR                    ; point 0: (125,140)
        SCALE   0,127
        COLOR   7,255
        JSRL    TESTPAT
LISTHEAD_END
HDR_L1  CNTR
        SCALE   1,0
        VCTR    -220,-180,0     ; (15,230)
HDR_L1_END
HDR_L2  CNTR
        VCTR    -220,-204,0     ; (15,242)
        COLOR   3,255
HDR_L2_END
HDR_L3  CNTR
        VCTR    -220,-228,0     ; (15,254)
        COLOR   6,255
HDR_L3_END
HDR_L4  CNTR
        VCTR    -220,-252,0     ; (15,266)
        COLOR   7,255
HDR_L4_END
HDR_CUBE
        CNTR
        SCALE   1,0
        VCTR    90,0,0          ; cube centre (170,140)
        COLOR   3,255
HDR_CUBE_END
HDR_CROSS
        CNTR
        SCALE   0,127           ; exact positions: one list unit = half a screen unit
        COLOR   5,200           ; the crosshair's own colour and intensity
HDR_CROSS_END
CROSSBODY
        SVEC    -6,0,0
        SVEC    12,0,14         ; horizontal bar (cx-6,cy) to (cx+6,cy)
        SVEC    -6,-6,0
        SVEC    0,12,14         ; vertical bar (cx,cy+6) to (cx,cy-6)
CROSSBODY_END

        ORG     $3FEC
        FCB     $FF,$FF,$FF,$FF ; CRC adjustment bytes of 136021-105.1l

; ============================================================================================
; Program
; ============================================================================================
        ORG     $8000
        SETDP   0

; Self-check helpers. Each check compares a register, a memory byte or the flags with a
; value worked out by hand and records SCGROUP in SCFAIL on a mismatch.
CKA     MACRO
        CMPA    #\1
        BEQ     _ok\@
        JSR     FAILBIT
        FDB     SCGROUP
_ok\@
        ENDM
CKB     MACRO
        CMPB    #\1
        BEQ     _ok\@
        JSR     FAILBIT
        FDB     SCGROUP
_ok\@
        ENDM
CKD     MACRO
        CMPD    #\1
        BEQ     _ok\@
        JSR     FAILBIT
        FDB     SCGROUP
_ok\@
        ENDM
CKX     MACRO
        CMPX    #\1
        BEQ     _ok\@
        JSR     FAILBIT
        FDB     SCGROUP
_ok\@
        ENDM
CKY     MACRO
        CMPY    #\1
        BEQ     _ok\@
        JSR     FAILBIT
        FDB     SCGROUP
_ok\@
        ENDM
CKU     MACRO
        CMPU    #\1
        BEQ     _ok\@
        JSR     FAILBIT
        FDB     SCGROUP
_ok\@
        ENDM
; CKCC mask,value: the flags as they are now (must come first after the instruction)
CKCC    MACRO
        PSHS    A
        TFR     CC,A
        ANDA    #\1
        CMPA    #\2
        PULS    A
        BEQ     _ok\@
        JSR     FAILBIT
        FDB     SCGROUP
_ok\@
        ENDM
; CKM address,value
CKM     MACRO
        PSHS    A
        LDA     \1
        CMPA    #\2
        PULS    A
        BEQ     _ok\@
        JSR     FAILBIT
        FDB     SCGROUP
_ok\@
        ENDM
TAKEN   MACRO
        \1      _t\@
        JSR     FAILBIT
        FDB     SCGROUP
_t\@
        ENDM
NOTTK   MACRO
        \1      _f\@
        BRA     _n\@
_f\@    JSR     FAILBIT
        FDB     SCGROUP
_n\@
        ENDM

RESET   LDS     #STACKTOP
        ORCC    #$50
        CLRA
        TFR     A,DP
        STA     VGRST
        STA     IRQACK
; clear main RAM
        LDX     #$0000
        LDD     #$0000
.clr    STD     ,X++
        CMPX    #$3000
        BLO     .clr

; --------------------------------------------------------------------------------------------
; CPU self-check. Interrupts stay masked; S = STACKTOP throughout (nothing is left pushed).
; --------------------------------------------------------------------------------------------
SELFCHECK
; group $0001: ADD and ADC
SCGROUP SET     $0001
        ANDCC   #$D0
        LDA     #$7F
        ADDA    #$01            ; $80: H N V
        CKCC    $2F,$2A
        CKA     $80
        ORCC    #$01
        LDA     #$FF
        ADCA    #$00            ; $FF+0+1 = $100: H Z C
        CKCC    $2F,$25
        CKA     $00
        ANDCC   #$D0
        LDB     #$50
        ADDB    #$50            ; $A0: N V, no half carry
        CKCC    $2F,$0A
        CKB     $A0
        ORCC    #$01
        LDB     #$0E
        ADCB    BYTE01          ; $0E+$01+1 = $10: H only
        CKCC    $2F,$20
        CKB     $10

; group $0002: SUB, SBC, CMP
SCGROUP SET     $0002
        ANDCC   #$D0
        LDA     #$80
        SUBA    #$01            ; $7F: V
        CKCC    $2F,$02
        CKA     $7F
        ORCC    #$01
        LDA     #$10
        SBCA    #$05            ; $10-$05-1 = $0A
        CKCC    $0F,$00
        CKA     $0A
        LDA     #$05
        CMPA    #$06            ; -1: N C
        CKCC    $0F,$09
        CKA     $05
        LDB     #$42
        CMPB    #$42
        CKCC    $0F,$04
        ORCC    #$20
        LDA     #$00
        SUBA    #$01            ; $FF: N C, H left set
        CKCC    $2F,$29
        CKA     $FF

; group $0004: AND, OR, EOR, NEG, COM, BIT
SCGROUP SET     $0004
        LDA     #$F0
        ANDA    #$3C
        ORA     #$03
        EORA    #$FF            ; $CC
        CKCC    $0E,$08
        CKA     $CC
        LDA     #$80
        NEGA                    ; $80: N V C
        CKCC    $0F,$0B
        CKA     $80
        CLRA
        NEGA                    ; 0: Z only
        CKCC    $0F,$04
        CKA     $00
        LDB     #$55
        COMB                    ; $AA: N C
        CKCC    $0F,$09
        CKB     $AA
        LDA     #$0F
        BITA    #$F0
        CKCC    $0E,$04
        CKA     $0F
        LDB     #$81
        BITB    #$80
        CKCC    $0E,$08
        CKB     $81

; group $0008: shifts and rotates
SCGROUP SET     $0008
        LDA     #$81
        LSRA                    ; $40, C
        CKCC    $0D,$01
        CKA     $40
        LDA     #$81
        ASRA                    ; $C0, N C
        CKCC    $0D,$09
        CKA     $C0
        ANDCC   #$FE
        LDA     #$81
        RORA                    ; $40, C
        CKCC    $0D,$01
        CKA     $40
        ORCC    #$01
        LDA     #$40
        RORA                    ; $A0, N
        CKCC    $0D,$08
        CKA     $A0
        ANDCC   #$FE
        LDA     #$C1
        ASLA                    ; $82, N C (bits 7 and 6 equal: no V)
        CKCC    $0F,$09
        CKA     $82
        ORCC    #$01
        LDA     #$40
        ROLA                    ; $81, N V
        CKCC    $0F,$0A
        CKA     $81
        LDB     #$80
        ASLB                    ; 0: Z V C
        CKCC    $0F,$07
        CKB     $00

; group $0010: 16-bit arithmetic and compares
SCGROUP SET     $0010
        LDD     #$7FFF
        ADDD    #$0001          ; $8000: N V
        CKCC    $0F,$0A
        CKD     $8000
        LDD     #$0000
        SUBD    #$0001          ; $FFFF: N C
        CKCC    $0F,$09
        CKD     $FFFF
        LDX     #$1234
        CMPX    #$1234
        CKCC    $0F,$04
        LDY     #$8000
        CMPY    #$0001          ; $7FFF: V
        CKCC    $0F,$02
        LDU     #$FFFF
        CMPU    #$0000          ; N
        CKCC    $0F,$08
        LDD     #$1000
        CMPD    WORD1001        ; -1: N C
        CKCC    $0F,$09
        LDD     #$00FF
        ADDD    WORD1001        ; $1100
        CKCC    $0F,$00
        CKD     $1100
        CMPS    #STACKTOP
        CKCC    $04,$04

; group $0020: MUL, SEX, ABX, DAA
SCGROUP SET     $0020
        LDA     #$0F
        LDB     #$0F
        MUL                     ; $00E1, C = bit 7
        CKCC    $05,$01
        CKD     $00E1
        LDA     #$80
        LDB     #$02
        MUL                     ; $0100
        CKCC    $05,$00
        CKD     $0100
        LDB     #$80
        SEX                     ; $FF80, N
        CKCC    $0E,$08
        CKD     $FF80
        LDX     #$10F0
        LDB     #$20
        ABX
        CKX     $1110
        LDB     #$FF            ; B counts unsigned
        ABX
        CKX     $120F
        ANDCC   #$D0
        LDA     #$38
        ADDA    #$45            ; $7D
        DAA                     ; BCD 38+45 = 83
        CKCC    $05,$00
        CKA     $83
        LDA     #$99
        ADDA    #$01            ; $9A
        DAA                     ; BCD 99+01 = (1)00
        CKCC    $05,$05
        CKA     $00
        LDA     #$09
        ADDA    #$08            ; $11 with a half carry
        DAA                     ; BCD 09+08 = 17
        CKA     $17

; group $0040: read-modify-write on memory, direct page
SCGROUP SET     $0040
        LDA     #$7F
        STA     T0
        ANDCC   #$D0
        INC     T0              ; $80: N V
        CKCC    $0F,$0A
        CKM     T0,$80
        DEC     T0              ; $7F: V
        CKCC    $0F,$02
        CKM     T0,$7F
        CLR     T0
        CKCC    $0F,$04
        ORCC    #$01
        TST     T0              ; Z, carry kept
        CKCC    $0F,$05
        LDA     #T0>>8
        TFR     A,DP
        SETDP   T0>>8
        LDA     #$41
        STA     <T0
        INC     <T0
        LDB     >T0
        CKB     $42
        ASL     <T0             ; $84: N V
        CKCC    $0F,$0A
        CKM     >T0,$84
        CLRA
        TFR     A,DP
        SETDP   0
        LDX     #T0
        LDA     #$01
        STA     ,X
        NEG     ,X              ; $FF: N C
        CKCC    $0F,$09
        CKM     T0,$FF
        COM     0,X             ; 0: Z C
        CKCC    $0F,$05
        CKM     T0,$00
        LDA     #$03
        STA     T0
        LSR     T0              ; 1, C
        ROR     T0              ; $80, C
        CKCC    $0D,$09
        CKM     T0,$80

; group $0080: indexed addressing
SCGROUP SET     $0080
        LDX     #IDXTAB
        LDA     ,X+
        CKA     $10
        LDA     ,X+
        CKA     $11
        LDD     ,X++
        CKD     $1213
        LDA     ,-X
        CKA     $13
        LDD     ,--X
        CKD     $1112
        CKX     IDXTAB+1
        LDX     #IDXTAB
        LDA     5,X             ; 5-bit offset
        CKA     $15
        LDA     20,X            ; 8-bit offset
        CKA     $24
        LDY     #IDXTAB+16
        LDA     -1,Y
        CKA     $1F
        LDY     #IDXTAB-200
        LDA     210,Y           ; 16-bit offset
        CKA     $1A
        LDU     #IDXTAB+20
        LDA     -16,U
        CKA     $14
        LDA     #3
        LDA     A,X
        CKA     $13
        LEAX    8,X
        LDB     #-1             ; accumulator offsets are signed
        LDB     B,X
        CKB     $17
        LDX     #IDXTAB
        LDD     #$0009
        LDA     D,X
        CKA     $19
        LDX     #PTRTAB
        LDA     [,X]
        CKA     $16
        LDA     [2,X]
        CKA     $1C
        LDA     [,X++]
        CKA     $16
        CKX     PTRTAB+2
        LDA     [PTRTAB+2]      ; extended indirect
        CKA     $1C
        LDA     IDXTAB+7,PCR
        CKA     $17
        LEAX    IDXTAB,PCR
        CKX     IDXTAB
        LDA     [PTRTAB,PCR]
        CKA     $16
        LDA     #$5A
        PSHS    A
        LDB     ,S
        CKB     $5A
        LEAS    1,S

; group $0100: stacks
SCGROUP SET     $0100
        STS     T16
        LDA     #$11
        LDB     #$22
        LDX     #$3344
        LDY     #$5566
        PSHS    A,B,X,Y         ; A at the lowest address, then B, X, Y
        LDA     ,S
        CKA     $11
        LDA     1,S
        CKA     $22
        LDD     2,S
        CKD     $3344
        LDD     4,S
        CKD     $5566
        CLRA
        CLRB
        LDX     #0
        LDY     #0
        PULS    A,B,X,Y
        CKA     $11
        CKB     $22
        CKX     $3344
        CKY     $5566
        CMPS    T16
        CKCC    $04,$04
        LDU     #UPAD+8
        LDD     #$ABCD
        PSHU    D
        CKU     UPAD+6
        CKM     UPAD+6,$AB
        CKM     UPAD+7,$CD
        PULU    X
        CKX     $ABCD
        CKU     UPAD+8
        ORCC    #$0F
        PSHS    CC
        ANDCC   #$F0
        PULS    CC
        CKCC    $0F,$0F
        LDD     #$0102
        LDX     #$0A0B
        LDY     #$0C0D
        LDU     #$0E0F
        PSHS    CC,A,B,DP,X,Y,U
        LDA     3,S             ; DP
        CKA     $00
        LDD     1,S             ; A, B
        CKD     $0102
        LDD     8,S             ; U
        CKD     $0E0F
        LDD     6,S             ; Y
        CKD     $0C0D
        CLRA
        CLRB
        LDX     #0
        LDY     #0
        LDU     #0
        PULS    CC,A,B,DP,X,Y,U
        CKD     $0102
        CKX     $0A0B
        CKY     $0C0D
        CKU     $0E0F
        CMPS    T16
        CKCC    $04,$04

; group $0200: TFR, EXG
SCGROUP SET     $0200
        LDX     #$1234
        TFR     X,Y
        CKY     $1234
        LDD     #$A55A
        EXG     A,B
        CKD     $5AA5
        LDX     #$1111
        LDY     #$2222
        EXG     X,Y
        CKX     $2222
        CKY     $1111
        LDA     #$5A            ; F I N V: interrupts stay masked
        TFR     A,CC
        TFR     CC,B
        CKB     $5A
        ORCC    #$50
        LDA     #$2E
        TFR     A,DP
        TFR     DP,B
        CKB     $2E
        CLRA
        TFR     A,DP
        TFR     PC,X
PCHERE  CKX     PCHERE
        LDD     #$4242
        EXG     D,U
        CKU     $4242
        TFR     S,D
        CMPD    T16
        CKCC    $04,$04

; group $0400: branches, subroutine calls
SCGROUP SET     $0400
        ANDCC   #$F0            ; N Z V C clear
        TAKEN   BRA
        TAKEN   BHI
        TAKEN   BCC
        TAKEN   BNE
        TAKEN   BVC
        TAKEN   BPL
        TAKEN   BGE
        TAKEN   BGT
        NOTTK   BRN
        NOTTK   BLS
        NOTTK   BCS
        NOTTK   BEQ
        NOTTK   BVS
        NOTTK   BMI
        NOTTK   BLT
        NOTTK   BLE
        ORCC    #$05            ; Z C
        TAKEN   BLS
        TAKEN   BCS
        TAKEN   BEQ
        TAKEN   BLE
        TAKEN   BVC
        TAKEN   BPL
        TAKEN   BGE
        NOTTK   BHI
        NOTTK   BCC
        NOTTK   BNE
        NOTTK   BGT
        NOTTK   BVS
        NOTTK   BMI
        NOTTK   BLT
        ANDCC   #$F0
        ORCC    #$0A            ; N V
        TAKEN   BMI
        TAKEN   BVS
        TAKEN   BGE
        TAKEN   BGT
        TAKEN   BHI
        NOTTK   BPL
        NOTTK   BVC
        NOTTK   BLT
        NOTTK   BLE
        ANDCC   #$F0
        ORCC    #$08            ; N alone
        TAKEN   BLT
        TAKEN   BLE
        NOTTK   BGE
        NOTTK   BGT
        ANDCC   #$F0
        ORCC    #$02            ; V alone
        TAKEN   BLT
        NOTTK   BGE
        ANDCC   #$F0
        ORCC    #$04            ; Z
        TAKEN   LBEQ
        NOTTK   LBNE
        TAKEN   LBRA
        NOTTK   LBRN
        TAKEN   LBLS
        NOTTK   LBHI
        TAKEN   LBLE
        NOTTK   LBGT
        BRA     SCCALLS
INCSUB  INCA
        RTS
SCCALLS LDA     #0
        BSR     INCSUB
        LBSR    INCSUB
        JSR     INCSUB
        JSR     [INCPTR]
        LDX     #INCSUB
        JSR     ,X
        LBSR    FARSUB          ; 16-bit offset forwards
        CKA     6

; group $0800: software interrupts
SCGROUP SET     $0800
        CLR     SWIFLAG
        CLR     SWI23
        LDA     #$33
        LDB     #$44
        SWI
        CKA     $33
        CKB     $77             ; the handler changed the stacked B
        CKM     SWIFLAG,$A5
        CKM     SWICC,$80       ; the whole state was stacked
        CKM     SWIMASK,$50     ; SWI masks FIRQ and IRQ
        SWI2
        SWI3
        CKM     SWI23,$23

; group $1000: 16-bit loads and stores
SCGROUP SET     $1000
        LDX     #$A1B2
        STX     T16
        CKM     T16,$A1         ; high byte first
        CKM     T16+1,$B2
        LDY     T16
        CKY     $A1B2
        LDD     #$C3D4
        STD     T16
        LDU     T16
        CKU     $C3D4
        LDY     #$E5F6
        STY     T16
        LDX     T16
        CKX     $E5F6
        LDX     #$8000
        ANDCC   #$F0
        STX     T16             ; flags of the value stored
        CKCC    $0E,$08
        LDU     #0
        STU     T16
        CKCC    $0E,$04
        STS     T16
        LDS     T16
        CMPS    #STACKTOP
        CKCC    $04,$04

; group $2000: multi-byte carry and borrow chains
SCGROUP SET     $2000
        LDD     #$FFFF
        ADDD    #$0001          ; low word 0, carry out
        LDD     #$0001          ; loads keep the carry
        ADCB    #$00
        ADCA    #$00
        CKD     $0002           ; $0001FFFF + 1 = $00020000
        LDD     #$0000
        SUBD    #$0001          ; low word $FFFF, borrow
        LDD     #$0002
        SBCB    #$00
        SBCA    #$00
        CKD     $0001           ; $00020000 - 1 = $0001FFFF

; group $4000: LEA
SCGROUP SET     $4000
        LDX     #$FFFF
        LEAX    1,X
        CKCC    $04,$04
        CKX     $0000
        LDY     #$0002
        LEAY    -1,Y
        CKCC    $04,$00
        CKY     $0001
        LDX     #$1000
        LDB     #$10
        LEAX    B,X
        CKX     $1010
        LEAU    ,X++
        CKU     $1010
        CKX     $1012
        LEAS    -4,S
        LEAS    4,S
        CMPS    #STACKTOP
        CKCC    $04,$04

; group $8000: program ROM bank switching
SCGROUP SET     $8000
        LDA     #$80
        STA     BANKSEL
        LDA     $6000
        CKA     $B2
        CLRA
        STA     BANKSEL
        LDA     $6000
        CKA     $B1

; result
        LDD     SCFAIL
        BNE     .fail
        LDA     #$5A
        BRA     .store
.fail   LDA     #$E7
.store  STA     SCRESULT
        BRA     INIT

; Records the group word that follows the JSR in SCFAIL; keeps every register and the flags.
FAILBIT PSHS    CC,D,X
        LDX     5,S
        LDD     ,X++
        STX     5,S
        ORA     SCFAIL
        ORB     SCFAIL+1
        STD     SCFAIL
        PULS    CC,D,X,PC

SWIH    LDA     #$A5
        STA     SWIFLAG
        LDA     ,S              ; stacked CC
        ANDA    #$80
        STA     SWICC
        TFR     CC,A
        ANDA    #$50
        STA     SWIMASK
        LDB     #$77
        STB     2,S             ; stacked B
        RTI
SWI2H   LDA     SWI23
        ORA     #$20
        STA     SWI23
        RTI
SWI3H   LDA     SWI23
        ORA     #$03
        STA     SWI23
        RTI

BYTE01  FCB     $01
WORD1001 FDB    $1001
IDXTAB  FCB     $10,$11,$12,$13,$14,$15,$16,$17,$18,$19,$1A,$1B,$1C,$1D,$1E,$1F
        FCB     $20,$21,$22,$23,$24,$25,$26,$27,$28,$29,$2A,$2B,$2C,$2D,$2E,$2F
PTRTAB  FDB     IDXTAB+6,IDXTAB+12
INCPTR  FDB     INCSUB

; --------------------------------------------------------------------------------------------
; Start-up after the self-check
; --------------------------------------------------------------------------------------------
INIT    LDA     #$2E
        TFR     A,DP
        SETDP   $2E
        LDD     #$FFFF          ; every switch released, so a switch held at power-on counts
        STD     PREV0
        JSR     READCOINS
; constant parts of the mathbox matrices and the divider's dividend
        LDX     #MATINIT
        LDY     #MB_M1
        LDB     #9
        STB     CNT
.mi     LDD     ,X++
        STD     ,Y++
        DEC     CNT
        BNE     .mi
        LDX     #MB_M2
        LDY     #TILT
        LDB     #9
        STB     CNT
.m2     LDD     ,Y++
        STD     ,X++
        DEC     CNT
        BNE     .m2
        LDD     #0
        STD     MB_ZERO
        LDD     #ZCAM
        STA     DIVDHI
        STB     DIVDLO
        LDA     #CMD_PING
        JSR     SENDCMD
        LDD     #LISTA
        STD     BACKBUF
        LDD     #LISTB
        STD     FRONTBUF
        LDD     IRQCNT
        STD     LASTFRM
        ANDCC   #$EF            ; IRQ on

; --------------------------------------------------------------------------------------------
; Frame loop: one display list every fourth IRQ (6144 cycles each)
; --------------------------------------------------------------------------------------------
MAINLP  LDD     IRQCNT
        SUBD    LASTFRM
        CMPD    #4
        BLO     MAINLP
        LDD     IRQCNT
        STD     LASTFRM
        JSR     INPUTS
        JSR     READSND
        LDA     PRNG
        STA     RNDV
        JSR     CUBE
        INC     ANGLE
        JSR     BUILD
.halt   LDA     IN1             ; wait until the generator has finished the last list
        BITA    #$40
        BEQ     .halt
        LDD     BACKBUF         ; the new list becomes the one drawn
        LDX     FRONTBUF
        STD     FRONTBUF
        STX     BACKBUF
        LSRA                    ; jump to it: its word address
        RORB
        ORA     #OP_JMPL>>8
        STD     $0000
        STA     VGGO
        LDD     FRAMES
        ADDD    #1
        STD     FRAMES
        BRA     MAINLP

IRQH    STA     >IRQACK
        LDD     >IRQCNT
        ADDD    #1
        STD     >IRQCNT
        RTI

; --- inputs, coins and sound commands -------------------------------------------------------
INPUTS  LDA     IN0
        STA     CUR0
        COMA
        ANDA    PREV0           ; released last frame, pressed now
        STA     PRESS0
        LDA     CUR0
        STA     PREV0
        LDA     IN1
        STA     CUR1
        COMA
        ANDA    PREV1
        ANDA    #$30            ; fire 2 and fire 3
        STA     PRESS1
        LDA     CUR1
        STA     PREV1
        LDA     PRESS0
        BITA    #$03            ; coin 1 or coin 2
        BEQ     .fire1
        JSR     COINUP
        LDA     #CMD_COIN
        JSR     SENDCMD
.fire1  LDA     PRESS0
        BPL     .fire2
        LDA     #CMD_FIRE1
        JSR     SENDCMD
.fire2  LDA     PRESS1
        BITA    #$20
        BEQ     .fire3
        LDA     #CMD_FIRE2
        JSR     SENDCMD
.fire3  LDA     PRESS1
        BITA    #$10
        BEQ     .fire4
        LDA     #CMD_FIRE3
        JSR     SENDCMD
.fire4  LDA     PRESS0
        BITA    #$40
        BEQ     .adc
        LDA     #CMD_FIRE4
        JSR     SENDCMD
.adc    STA     ADCCONV+1       ; yoke X
        LDA     ADC
        STA     YOKEXV
        STA     ADCCONV+0       ; yoke Y
        LDA     ADC
        STA     YOKEYV
        RTS

; A = command. Waits a bounded time for the previous command to be taken.
SENDCMD PSHS    A
        LDX     #500
.wait   LDA     SNDSTAT
        BPL     .free
        LEAX    -1,X
        BNE     .wait
.free   PULS    A
        STA     SNDDATA
        STA     LASTCMD
        RTS

READSND LDA     SNDSTAT
        BITA    #$40
        BEQ     .none
        LDA     SNDDATA
        STA     SNDREPLY
.none   RTS

; The coin count is four cells of the non-volatile RAM, most significant nibble first.
READCOINS
        LDX     #NVRAM
        BSR     NIBPAIR
        STA     TMP
        BSR     NIBPAIR
        TFR     A,B
        LDA     TMP
        STD     COINS
        RTS
NIBPAIR LDA     ,X+
        ANDA    #$0F            ; the cells read back with the upper bits set
        ASLA
        ASLA
        ASLA
        ASLA
        STA     TMP+1
        LDA     ,X+
        ANDA    #$0F
        ORA     TMP+1
        RTS

COINUP  BSR     READCOINS
        ADDD    #1
        STD     COINS
        LDX     #NVRAM
        BSR     PUTPAIR
        TFR     B,A
PUTPAIR PSHS    A
        LSRA
        LSRA
        LSRA
        LSRA
        STA     ,X+
        PULS    A
        STA     ,X+             ; only the low four bits are kept
        RTS

; --- rotating cube through the mathbox ------------------------------------------------------
CUBE    LDA     ANGLE
        ANDA    #63
        ASLA
        LDX     #SINTAB
        LDD     A,X             ; sine
        STD     MB_M1+2*2
        STD     TMP
        LDD     #0
        SUBD    TMP
        STD     MB_M1+2*6       ; - sine
        LDA     ANGLE
        ANDA    #63
        ASLA
        LDX     #SINTAB+32      ; cosine = sine a quarter turn on
        LDD     A,X
        STD     MB_M1+2*0
        STD     MB_M1+2*8
; model vertices into the vertex blocks
        LDX     #CUBEV
        LDY     #MB_VERT
        LDA     #8
        STA     CNT
.copy   LDD     ,X++
        STD     ,Y
        LDD     ,X++
        STD     2,Y
        LDD     ,X++
        STD     4,Y
        LEAY    8,Y
        DEC     CNT
        BNE     .copy
; rotate, divide, project: PROJ advances the block counter to the next vertex
        CLRA
        STA     MBBICH
        LDA     #MB_BLK0
        STA     MBBICL
        LDX     #MB_VERT
        LDU     #PX
        LDA     #8
        STA     CNT
.vert   LDA     #UC_MXV1
        STA     MBSTART
        BSR     MBWAIT
        LDA     #UC_MXV2
        STA     MBSTART
        BSR     MBWAIT
        LDD     4,X             ; z after both rotations
        ADDD    #ZCAM
        STA     DIVSRHI
        STB     DIVSRLO         ; quotient = ZCAM * 16384 / (z + ZCAM)
        LDA     QUOHI
        LDB     QUOLO
        STD     MB_Q
        LDA     #UC_PROJ
        STA     MBSTART
        BSR     MBWAIT
        LDD     ,X              ; projected x
        STD     ,U
        LDD     2,X             ; projected y
        STD     16,U
        LEAU    2,U
        LEAX    8,X
        DEC     CNT
        BNE     .vert
        RTS

MBWAIT  LDA     IN1
        BMI     MBWAIT
        RTS

; --- display list ---------------------------------------------------------------------------
BUILD   LDU     BACKBUF
        LDX     #LISTHEAD
        LDB     #LISTHEAD_END-LISTHEAD
        BSR     COPY
        BSR     CUBELIST
        JSR     CROSSLIST
        JSR     TEXTLIST
        LDD     #OP_HALT
        STD     ,U++
        STU     LISTEND
        RTS

; copies B bytes from X to the list
COPY    LDA     ,X+
        STA     ,U+
        DECB
        BNE     COPY
        RTS

; a long vector from VDX, VDY with intensity bits INTB
PUTVEC  LDA     VDY
        ANDA    #$1F
        LDB     VDY+1
        STD     ,U++
        LDA     VDX
        ANDA    #$1F
        ORA     INTB
        LDB     VDX+1
        STD     ,U++
        RTS

CUBELIST
        LDX     #HDR_CUBE
        LDB     #HDR_CUBE_END-HDR_CUBE
        BSR     COPY
        LDD     #0
        STD     CURX
        STD     CURY
        LDY     #CUBEPATH
.edge   LDA     ,Y+             ; vertex * 2, bit 7 set for a drawn edge
        CMPA    #$FF
        BEQ     .done
        TFR     A,B
        ANDB    #$80
        BEQ     .blank
        LDB     #$E0            ; intensity index 14
.blank  STB     INTB
        ANDA    #$7F
        LDX     #PX
        LEAX    A,X
        LDD     ,X
        SUBD    CURX
        STD     VDX
        LDD     ,X
        STD     CURX
        LDD     16,X
        SUBD    CURY
        STD     VDY
        LDD     16,X
        STD     CURY
        BSR     PUTVEC
        BRA     .edge
.done   RTS

CROSSLIST
        LDX     #HDR_CROSS
        LDB     #HDR_CROSS_END-HDR_CROSS
        BSR     COPY
        LDB     YOKEXV
        CLRA
        SUBD    #$80
        ASLB
        ROLA
        STD     VDX             ; 2 * (yoke X - $80) list units = yoke X - $80 screen units
        LDB     YOKEYV
        CLRA
        SUBD    #$80
        ASLB
        ROLA
        STD     VDY
        CLR     INTB
        BSR     PUTVEC
        LDX     #CROSSBODY
        LDB     #CROSSBODY_END-CROSSBODY
        JMP     COPY

TEXTLIST
        LDX     #HDR_L1
        LDB     #HDR_L1_END-HDR_L1
        JSR     COPY
        LDA     SCRESULT
        CMPA    #$5A
        BNE     .fail
        LDD     #OP_COLOR|$0200|255
        STD     ,U++
        LDX     #STR_CPUOK
        BSR     PUTSTR
        BRA     .line2
.fail   LDD     #OP_COLOR|$0400|255
        STD     ,U++
        LDX     #STR_CPUFAIL
        BSR     PUTSTR
        LDD     SCFAIL
        BSR     PUTHEX4
.line2  LDX     #HDR_L2
        LDB     #HDR_L2_END-HDR_L2
        JSR     COPY
        LDX     #STR_COINS
        BSR     PUTSTR
        LDD     COINS
        BSR     PUTHEX4
        LDX     #STR_SND
        BSR     PUTSTR
        LDA     SNDREPLY
        BSR     PUTHEX2
        LDX     #HDR_L3
        LDB     #HDR_L3_END-HDR_L3
        JSR     COPY
        LDX     #STR_DSW0
        BSR     PUTSTR
        LDA     DSW0
        BSR     PUTHEX2
        LDX     #STR_DSW1
        BSR     PUTSTR
        LDA     DSW1
        BSR     PUTHEX2
        LDX     #HDR_L4
        LDB     #HDR_L4_END-HDR_L4
        JSR     COPY
        LDX     #STR_IN0
        BSR     PUTSTR
        LDA     CUR0
        BSR     PUTHEX2
        LDX     #STR_IN1
        BSR     PUTSTR
        LDA     CUR1
        BSR     PUTHEX2
        LDX     #STR_RND
        BSR     PUTSTR
        LDA     RNDV
        BRA     PUTHEX2

; X = zero-terminated text
PUTSTR  LDA     ,X+
        BEQ     .done
        BSR     PUTCHR
        BRA     PUTSTR
.done   RTS

; A = character $20-$5A
PUTCHR  SUBA    #$20
        ASLA
        LDY     #FONTCALLS
        LDD     A,Y
        STD     ,U++
        RTS

PUTHEX4 PSHS    B
        BSR     PUTHEX2
        PULS    A
PUTHEX2 PSHS    A
        LSRA
        LSRA
        LSRA
        LSRA
        BSR     HEXDIG
        PULS    A
        ANDA    #$0F
HEXDIG  CMPA    #10
        BLO     .digit
        ADDA    #'A'-'0'-10
.digit  ADDA    #'0'
        BRA     PUTCHR

; --- tables ---------------------------------------------------------------------------------
STR_CPUOK FCC   "CPU OK"
        FCB     0
STR_CPUFAIL FCC "CPU FAIL "
        FCB     0
STR_COINS FCC   "COINS "
        FCB     0
STR_SND FCC     "  SND "
        FCB     0
STR_DSW0 FCC    "DSW0 "
        FCB     0
STR_DSW1 FCC    "  DSW1 "
        FCB     0
STR_IN0 FCC     "IN0 "
        FCB     0
STR_IN1 FCC     " IN1 "
        FCB     0
STR_RND FCC     " RND "
        FCB     0

; first matrix at rest (the program rewrites the four trigonometric entries every frame)
MATINIT FDB     $4000,0,0, 0,$4000,0, 0,0,$4000
; tilt of 25 degrees about X: rows (1 0 0) (0 c -s) (0 s c)
TILT    FDB     $4000,0,0, 0,14849,-6924, 0,6924,14849

CUBEV   FDB     -CUBEW,-CUBEW,-CUBEW
        FDB     CUBEW,-CUBEW,-CUBEW
        FDB     -CUBEW,CUBEW,-CUBEW
        FDB     CUBEW,CUBEW,-CUBEW
        FDB     -CUBEW,-CUBEW,CUBEW
        FDB     CUBEW,-CUBEW,CUBEW
        FDB     -CUBEW,CUBEW,CUBEW
        FDB     CUBEW,CUBEW,CUBEW
; pen path over the 12 edges: vertex * 2, $80 = draw, $FF = end
CUBEPATH FCB    0*2,$80|1*2,$80|3*2,$80|2*2,$80|0*2,$80|4*2,$80|5*2,$80|7*2,$80|6*2,$80|4*2
        FCB     1*2,$80|5*2,3*2,$80|7*2,2*2,$80|6*2,$FF

; sine of k/64 turns, 1.0 = 16384, 80 entries so that cosine can start 16 entries on
SINTAB  FDB     0,1606,3196,4756,6270,7723,9102,10394
        FDB     11585,12665,13623,14449,15137,15679,16069,16305
        FDB     16384,16305,16069,15679,15137,14449,13623,12665
        FDB     11585,10394,9102,7723,6270,4756,3196,1606
        FDB     0,-1606,-3196,-4756,-6270,-7723,-9102,-10394
        FDB     -11585,-12665,-13623,-14449,-15137,-15679,-16069,-16305
        FDB     -16384,-16305,-16069,-15679,-15137,-14449,-13623,-12665
        FDB     -11585,-10394,-9102,-7723,-6270,-4756,-3196,-1606
        FDB     0,1606,3196,4756,6270,7723,9102,10394
        FDB     11585,12665,13623,14449,15137,15679,16069,16305

        FCC     "DRAVONEK TEST CARTRIDGE - NOT THE ORIGINAL GAME"

; a subroutine far enough away to need a 16-bit branch offset
        ORG     $9800
FARSUB  INCA
        RTS

        ORG     $9FEC
        FCB     $FF,$FF,$FF,$FF ; CRC adjustment bytes of 136021-102.1hj
        ORG     $BFEC
        FCB     $FF,$FF,$FF,$FF ; CRC adjustment bytes of 136021-203.1jk
        ORG     $DFEC
        FCB     $FF,$FF,$FF,$FF ; CRC adjustment bytes of 136021-104.1kl
        ORG     $FFEC
        FCB     $FF,$FF,$FF,$FF ; CRC adjustment bytes of 136021-206.1m

; interrupt and reset vectors
        ORG     $FFF0
        FDB     RESET           ; reserved
        FDB     SWI3H
        FDB     SWI2H
        FDB     RESET           ; FIRQ: not wired on this board
        FDB     IRQH
        FDB     SWIH
        FDB     RESET           ; NMI: not wired
        FDB     RESET
