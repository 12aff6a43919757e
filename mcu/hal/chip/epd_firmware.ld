/* Memory layout of the STM32F103xB firmware, in the regions of
 * epd_memory.ld. The vector table opens the flash; RAM holds .data, .bss
 * and, at its top, the 1 KB main stack. There is no heap. */

ENTRY(Reset_Handler)

INCLUDE epd_memory.ld

_stack_size = 0x400;
_estack = ORIGIN(RAM) + LENGTH(RAM);

SECTIONS
{
  .isr_vector :
  {
    . = ALIGN(4);
    KEEP(*(.isr_vector))
    . = ALIGN(4);
  } >FLASH

  .text :
  {
    . = ALIGN(4);
    *(.text .text.*)
    *(.glue_7) *(.glue_7t)
    . = ALIGN(4);
  } >FLASH

  .rodata :
  {
    . = ALIGN(4);
    *(.rodata .rodata.*)
    . = ALIGN(4);
  } >FLASH

  /* Unwind tables: none are wanted (no exceptions); kept only if a library
   * brings them, so the size report shows it. */
  .ARM.exidx :
  {
    *(.ARM.exidx* .gnu.linkonce.armexidx.*)
  } >FLASH


  .data :
  {
    . = ALIGN(4);
    _sdata = .;
    *(.data .data.*)
    . = ALIGN(4);
    _edata = .;
  } >RAM AT> FLASH
  _sidata = LOADADDR(.data);

  .bss (NOLOAD) :
  {
    . = ALIGN(4);
    _sbss = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    _ebss = .;
  } >RAM

  /* The main stack, at the top of RAM, reserved so that the link fails
   * should data ever grow into it. */
  ._stack _estack - _stack_size (NOLOAD) :
  {
    _sstack = .;
    . = . + _stack_size;
  } >RAM

  ASSERT(_ebss <= _sstack, "RAM: .data and .bss reach into the 1 KB stack")

  /* The start-up code runs no static constructors: there must be none. */
  .init_array :
  {
    __init_array_start = .;
    KEEP(*(.preinit_array*)) KEEP(*(.init_array*))
    __init_array_end = .;
  } >FLASH
  ASSERT(__init_array_end == __init_array_start, "a static constructor would never run")
}
