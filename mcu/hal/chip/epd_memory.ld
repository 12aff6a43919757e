/* The STM32F103xB's memory: 128 KB flash from 0x08000000, 20 KB RAM from
 * 0x20000000. Written here only: the firmware's linker script includes it,
 * and the size report and the tests read it. */
MEMORY
{
  FLASH (rx)  : ORIGIN = 0x08000000, LENGTH = 128K
  RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 20K
}
