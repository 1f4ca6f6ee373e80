export interface PetViewProps {
  startDragging: () => Promise<void>;
}

export function PetView(_props: PetViewProps) {
  return (
    <main className="pet">
      <div className="pet-scene" role="img" />
    </main>
  );
}
